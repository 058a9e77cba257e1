// The release information file from the update server: ReleaseFile's
// LoadFromBytes, then what the update-server check reads from it.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "firmware/ReleaseFile.h"
#include "firmware/ReleaseInfo.h"
#include "firmware/ReleaseReader.h"
#include "firmware/ServerCheckRules.h"
#include "platform/PlatformError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReleaseFile file;
  try {
    file.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const PlatformError&) {
    return 0;  // only above the size limit
  }
  (void)IsReleaseOpen(file);
  ReleaseInfo info;
  const qint64 fileSize = ReadReleaseInfo(file, QStringLiteral("ZEFO T4"), info);
  (void)fileSize;
  (void)IsPlainFileName(info.FileName);
  return 0;
}
