// HistoryRecords: the values the update history stores and gives back — one
// update run, and the states its devices went through. Plain values; any
// thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// A device's state within a run. The first four are steps of its job; the
// last four are results.
enum class DeviceStage {
  Started,     // the run started its job
  Uploaded,    // the firmware is on the device
  Installing,  // the device is installing it
  Restarting,  // the job ended; the device is expected back
  Verified,    // back with the target version
  Unchanged,   // back with its old build, the target being unknown
  Failed,      // the job failed, or the device came back with the wrong build
  NotBack,     // no answer after the restart
};

// The stage's stored name ("started", ..., "not back"); also its display text.
QString StageName(DeviceStage stage);
std::optional<DeviceStage> StageFromName(const QString& name);
// True for the four results.
bool IsFinalStage(DeviceStage stage);

// What is known of a run when it starts.
struct RunInfo {
  QDateTime started;
  QString firmwareFile;  // the file's name, without its folder
  qint64 firmwareSize = 0;
  QString firmwareSha256;  // lower-case hex
  QString targetVersion;   // empty: unknown
  QString adapterAddress;  // the computer's address on the loudspeakers' LAN
  QString computer;
  QString user;
  QString programVersion;
};

struct RunRecord {
  qint64 id = 0;
  RunInfo info;
  QDateTime ended;  // invalid while the run goes on, or when it was interrupted
  QString summary;  // the status line the run ended with
  // Never ended, and not run by this program instance: the program stopped
  // (crash, power loss, kill) before the run was over.
  bool interrupted = false;
  int deviceCount = 0;
};

// One state change of one device in one run; also the device's result, which
// is its last state change, with `started` its first change.
struct DeviceRecord {
  QString mac;
  QString serial;
  QString model;
  QString name;
  QString address;
  QString buildBefore;
  QString buildAfter;  // empty until the device answered after its restart
  DeviceStage stage = DeviceStage::Started;
  QString text;       // the last progress or error text
  QDateTime at;       // when this state was reached
  QDateTime started;  // results only: when the device's first state was recorded
};

// The line that sums a run up: the status line it ended with; for a run
// without an end, that it was interrupted or is still going on.
QString RunStatusText(const RunRecord& run);
// A time as the history shows it: "12.12.2026 09:30:05", local time.
QString HistoryTimeText(const QDateTime& time);
