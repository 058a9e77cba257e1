#include "firmware/ReleaseFile.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/PlatformError.h"

namespace {

QString DecodeWithBom(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  // The mark is already cut off; a second one belongs to the text.
  QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

QString DecodeText(const QByteArray& bytes) {
  const QByteArrayView view(bytes);
  if (view.startsWith("\xEF\xBB\xBF")) return DecodeWithBom(QStringConverter::Utf8, view.sliced(3));
  if (view.startsWith("\xFF\xFE")) return DecodeWithBom(QStringConverter::Utf16LE, view.sliced(2));
  if (view.startsWith("\xFE\xFF")) return DecodeWithBom(QStringConverter::Utf16BE, view.sliced(2));
  // Every key and compared value is ASCII, which Latin-1 keeps unchanged.
  return QString::fromLatin1(bytes);
}

}  // namespace

void ReleaseFile::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw PlatformError(
        ErrorKind::Io,
        QStringLiteral("Cannot open release file %1: %2").arg(path, file.errorString()));
  }
  // Read one byte past the limit so an oversized (or endless) file is noticed
  // without reading it whole.
  QByteArray bytes;
  while (bytes.size() <= kMaxBytes) {
    const QByteArray chunk = file.read(kMaxBytes + 1 - bytes.size());
    if (chunk.isEmpty()) {
      if (file.error() != QFileDevice::NoError) {
        throw PlatformError(
            ErrorKind::Io,
            QStringLiteral("Cannot read release file %1: %2").arg(path, file.errorString()));
      }
      break;
    }
    bytes += chunk;
  }
  LoadFromBytes(bytes);
}

void ReleaseFile::LoadFromBytes(const QByteArray& bytes) {
  if (bytes.size() > kMaxBytes) {
    throw PlatformError(ErrorKind::TooLarge,
                        QStringLiteral("Release file is larger than %1 bytes").arg(kMaxBytes));
  }
  const QString text = DecodeText(bytes);
  QList<Entry> entries;
  qsizetype start = 0;
  while (start < text.size()) {
    // A line ends at CR LF, LF or CR.
    qsizetype end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    const QStringView line = QStringView(text).sliced(start, end - start);
    const qsizetype eq = line.indexOf(u'=');
    if (eq >= 0) entries.append({line.first(eq).toString(), line.sliced(eq + 1).toString()});
    start = end + 1;
    if (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ++start;
  }
  entries_ = std::move(entries);
}

QString ReleaseFile::Value(const QString& name) const {
  for (const Entry& entry : entries_) {
    if (entry.name.compare(name, Qt::CaseInsensitive) == 0) return entry.value;
  }
  return QString();
}
