// Reading a loaded release information file into a ReleaseInfo: whether the
// update server is open, and the release a model's devices are compared with.
// Free functions without state; any thread, on a ReleaseFile it owns.
#pragma once

#include <QString>

#include "firmware/ReleaseFile.h"
#include "firmware/ReleaseInfo.h"

// True only when "Blocked" reads exactly "false" (letter case counts).
bool IsReleaseOpen(const ReleaseFile& file);

// Fills every field of `info` but State from the keys of `model` (the update
// check passes "ZEFO T4") and returns the firmware file's size in bytes
// (0 when absent). An unreadable date leaves info.DateTime as it was.
qint64 ReadReleaseInfo(const ReleaseFile& file, const QString& model, ReleaseInfo& info);
