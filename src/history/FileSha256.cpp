/*
 * Streams a file into a SHA-256 hash; empty text when opening or reading fails.
 */
#include "history/FileSha256.h"

#include <QCryptographicHash>
#include <QFile>

QString FileSha256(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return QString::fromLatin1(hash.result().toHex());
}
