// LocalFileSystem: FileSystem over the real disk (Qt). Stateless; any thread.
#pragma once

#include "platform/FileSystem.h"

class LocalFileSystem : public FileSystem {
 public:
  QString RoamingAppDataFolder() const override;
  bool DirectoryExists(const QString& path) const override;
  bool CreateDirectory(const QString& path) override;
  bool FileExists(const QString& path) const override;
  qint64 FileSize(const QString& path) const override;
  bool DeleteFile(const QString& path) override;
  QString Separator() const override;
};
