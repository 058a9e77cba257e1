// TargetVersion: the firmware version a device should report once an update
// run has restarted it. Pure functions; any thread.
#pragma once

#include <QString>

// The version text in a firmware file's name when the name carries one in the
// release's form "<major>.<minor>-<build>" ("ZEFO_T4_1.4-2105.zefo" gives
// "1.4-2105"); empty text otherwise.
QString VersionInFileName(const QString& fileName);

// The target of a run that sends `firmwarePath`: the release's version when the
// file is the release's own (its name is `releaseFileName` and the release has
// a version), else the version in the file's name; empty text when unknown.
QString TargetVersionFor(const QString& firmwarePath, const QString& releaseFileName,
                         const QString& releaseVersionText);
