#include "platform/LocalFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString LocalFileSystem::RoamingAppDataFolder() const {
#ifdef Q_OS_WIN
  QString folder = qEnvironmentVariable("APPDATA");
#else
  // The per-user data folder (~/.local/share on Linux) plays the roaming
  // folder's part on other systems. Unlike %APPDATA% it may not exist yet on a
  // fresh account; the system's folder is made here so that the program's
  // own cache folder can be created below it.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!folder.isEmpty()) QDir().mkpath(folder);
#endif
  while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) folder.chop(1);
  return QDir::toNativeSeparators(folder);
}

bool LocalFileSystem::DirectoryExists(const QString& path) const {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

bool LocalFileSystem::CreateDirectory(const QString& path) {
  // mkdir, not mkpath: only the last level is created.
  return !path.isEmpty() && QDir().mkdir(path);
}

bool LocalFileSystem::FileExists(const QString& path) const {
  const QFileInfo info(path);
  return !path.isEmpty() && info.exists() && !info.isDir();
}

qint64 LocalFileSystem::FileSize(const QString& path) const {
  const QFileInfo info(path);
  return info.exists() && !info.isDir() ? info.size() : 0;
}

bool LocalFileSystem::DeleteFile(const QString& path) {
  return QFile::remove(path);
}

QString LocalFileSystem::Separator() const {
  return QString(QDir::separator());
}
