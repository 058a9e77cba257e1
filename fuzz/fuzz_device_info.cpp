// A device's answer to the information request: QueryDeviceInfo reads the
// input as the HTTP body (through a client that returns it) into a record.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "devices/DeviceInfoQuery.h"
#include "fakes/CannedHttpClient.h"
#include "platform/PlatformError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CannedHttpClient http(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  TZefoInfo record;
  record.IpAddress = QStringLiteral("192.0.2.10");
  try {
    (void)QueryDeviceInfo(record, http);
  } catch (const PlatformError&) {
    // An unreadable document is reported to the user; not a fault.
  }
  return 0;
}
