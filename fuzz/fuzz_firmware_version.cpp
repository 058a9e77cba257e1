// Version texts from device documents and release files: ParseFirmwareVersion
// on the input decoded as UTF-8 (as the device's answer is) and as UTF-16
// (as a release file with a byte-order mark is).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "devices/FirmwareVersion.h"

namespace {

void Check(const QString& text) {
  const FirmwareVersion v = ParseFirmwareVersion(text);
  // The packed words and the four numbers must describe the same version.
  const quint64 rebuilt = (quint64(v.Number(1)) << 48) | (quint64(v.Number(2)) << 32) |
                          (quint64(v.Number(3)) << 16) | v.Number(4);
  if (rebuilt != v.Value()) abort();
  if (OlderThan(v, v)) abort();
  (void)Below14(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  Check(QString::fromUtf8(bytes, qsizetype(size)));
  Check(QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));
  return 0;
}
