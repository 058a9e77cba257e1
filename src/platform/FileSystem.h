// FileSystem: the file and folder operations the program needs, behind an
// interface so tests can hand in a temporary folder or a fake.
// Implementations must be callable from any thread.
#pragma once

#include <QString>

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The user's roaming application-data folder, without a trailing separator;
  // empty when the system cannot tell.
  virtual QString RoamingAppDataFolder() const = 0;
  virtual bool DirectoryExists(const QString& path) const = 0;
  // Creates the last level of `path` only; false when that fails.
  virtual bool CreateDirectory(const QString& path) = 0;
  // True only for a file, never for a folder.
  virtual bool FileExists(const QString& path) const = 0;
  // Size in bytes; 0 when nothing is found.
  virtual qint64 FileSize(const QString& path) const = 0;
  virtual bool DeleteFile(const QString& path) = 0;
  // The platform's path separator ("\\" on Windows, "/" elsewhere).
  virtual QString Separator() const = 0;
};
