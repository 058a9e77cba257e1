// ReleaseFile: the Name=Value lines of one release information file, held in
// memory and looked up by name. Loading reads the whole file once and keeps no
// connection to it. A plain value owned by its creator; one thread at a time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class ReleaseFile {
 public:
  // A release description is a few hundred bytes; anything above this is not
  // one and is refused instead of being read whole.
  static constexpr qint64 kMaxBytes = 1024 * 1024;

  // Reads the file at `path`. Throws PlatformError (Io when it cannot be
  // opened or read, TooLarge above kMaxBytes); the earlier content is kept then.
  void Load(const QString& path);
  // Takes the file's raw bytes: a UTF-8 or UTF-16 LE/BE byte-order mark is
  // honoured, other bytes are Latin-1. Throws PlatformError (TooLarge) above
  // kMaxBytes. Never fails otherwise, whatever the bytes.
  void LoadFromBytes(const QByteArray& bytes);

  // Value of the first line whose name (the text before its first "=")
  // matches `name` without regard to letter case; empty when none does.
  // Neither name nor value is trimmed.
  QString Value(const QString& name) const;

 private:
  struct Entry {
    QString name;
    QString value;
  };
  QList<Entry> entries_;
};
