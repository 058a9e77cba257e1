// ReleaseInfo: one firmware release as the program knows it, handed from the
// update-server check to the main window. A plain value; copied whole.
#pragma once

#include <QDateTime>
#include <QString>

#include "devices/FirmwareVersion.h"

// Outcome of the update-server check, kept in ReleaseInfo::State.
enum ServerCheckState : int {
  Ready = 0,
  Maintained = 1,
  SelectManually = 3,
  Downloading = 8,
  DownloadFailed = 9,
};

struct ReleaseInfo {
  QString VersionText;
  QString FpgaVersion;
  QString SvFirmware;
  QString SwFirmware;
  QString FilterVersion;
  QString FileName;
  QDateTime DateTime;  // invalid = no date
  FirmwareVersion Version;
  int State = Ready;
};
