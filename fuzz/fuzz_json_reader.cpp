// JsonReader on any document and path: the input's first line is the entry
// path below "/json" ("a/b" selects /json/a/b), the rest is the document.
// Reaches what the device query does not: nested paths and container texts.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "platform/JsonReader.h"
#include "platform/PlatformError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype newline = input.indexOf('\n');
  const QString path = QString::fromUtf8(newline < 0 ? QByteArray() : input.left(newline));
  const QString document = QString::fromUtf8(newline < 0 ? input : input.mid(newline + 1));

  JsonReader json;
  json.SetInputData(document);
  try {
    json.Parse();
    json.XPath(QStringLiteral("/json"));
    (void)json.XText();
    json.XPath(QStringLiteral("/json/") + path);
    (void)json.XText();
  } catch (const PlatformError&) {
  }
  return 0;
}
