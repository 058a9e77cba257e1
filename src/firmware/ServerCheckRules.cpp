/*
 * Small helpers of the update-server check: the fixed model list, a size test through the borrowed
 * FileSystem, and the URL and file-name rules applied to text that comes from the release file.
 */
#include "firmware/ServerCheckRules.h"

#include "platform/FileSystem.h"

std::array<QString, 10> ModelNames() {
  return {QStringLiteral("ZEFO K"),
          QStringLiteral("ZEFO T4"),
          QStringLiteral("ZEFO T8"),
          QStringLiteral("ZEFO K 12"),
          QStringLiteral("ZEFO K 24"),
          QStringLiteral("ZEFO K 36"),
          QStringLiteral("ZEFO K 48"),
          QString(),
          QString(),
          QString()};
}

bool FileSizeMatches(const FileSystem& fileSystem, const QString& path, qint64 size) {
  return fileSystem.FileSize(path) == size;
}

QString NormalizeUrl(const QString& text) {
  QString url = text;
  url.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  url.replace(QLatin1Char(' '), QStringLiteral("%20"));
  return url;
}

QString FirmwareUrl(const QString& baseUrl, const QString& fileName) {
  // Unreserved characters are never encoded; the sub-delimiters, ":" and "@"
  // may stand in a path segment as they are.
  static const QByteArray kLegalInPath = QByteArrayLiteral("!$&'()*+,;=:@");
  // The name is turned into UTF-8 first, so a letter such as "ä" travels as %C3%A4.
  return baseUrl + QString::fromLatin1(fileName.toUtf8().toPercentEncoding(kLegalInPath));
}

bool IsPlainFileName(const QString& name) {
  // Dots inside a name pass, as in "fw..zefo"; only the exact names "." and ".." are refused.
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
         !name.contains(QChar(u'\0'));
}
