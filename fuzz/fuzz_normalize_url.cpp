// URL and file-name texts taken from the release file: NormalizeUrl and
// IsPlainFileName on the input decoded as UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "firmware/ServerCheckRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString url = NormalizeUrl(text);
  // What the rule promises: no backslash, no blank, no trailing "/".
  if (url.contains(QLatin1Char('\\')) || url.contains(QLatin1Char(' ')) ||
      url.endsWith(QLatin1Char('/'))) {
    abort();
  }
  if (NormalizeUrl(url) != url) abort();  // a normalised URL stays as it is

  // A plain name never leaves the folder it is joined to.
  if (IsPlainFileName(text) &&
      (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) || text == "..")) {
    abort();
  }
  return 0;
}
