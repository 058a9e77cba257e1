// JsonReader: reads one JSON document and selects entries by path. The root is
// named "json": "/json/serial" is the top-level entry "serial", "/json/a/b"
// the entry "b" of the object "a" (a repeated key: the last one counts). The
// selected entry's text keeps a string's double quotes around its decoded
// value and a number as written ("1.50"); an object or array gives compact
// JSON. Nesting deeper than 64 levels counts as an invalid document.
// One object per query; not shared between threads. A document that cannot be
// read throws DocumentReadError (a PlatformError) with the reason as a value.
#pragma once

#include <QString>
#include <memory>

class JsonReader {
 public:
  JsonReader();
  ~JsonReader();

  void SetInputData(const QString& document);
  // Throws DocumentReadError: NotJson for an invalid document, TooDeep.
  void Parse();
  // Throws DocumentReadError(MissingEntry) when the document lacks the path;
  // PlatformError(ErrorKind::Parse) when nothing was parsed.
  void XPath(const QString& path);
  // Text of the selected entry: "\"abc\"" for a string, "12" for a number.
  QString XText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
