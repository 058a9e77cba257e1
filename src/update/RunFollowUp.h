// RunFollowUp: what happens to an update run's devices beyond their jobs —
// each device's state changes go into the update history as they happen, and
// after its job each device is verified (RestartVerification): its row then
// reads the verified result, and once every device has its result the status
// line sums the run up and the history records the run's end.
//
// UI thread only, apart from the one thread it may start to hash the
// firmware (see the constructor). Borrows the table and the history, which
// must outlive it (the history may be absent). Devices are known by MAC; rows
// that are gone (a "Refresh") are not written. Queries go out through the
// injected function with the device's last known address; their answers come
// back through DeviceAnswered / DeviceSilent, whoever started them.
#pragma once

#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <future>
#include <memory>

#include "history/HistoryRecords.h"
#include "update/RestartVerification.h"

class DeviceTable;
class UpdateHistory;

class RunFollowUp {
 public:
  struct Services {
    DeviceTable& table;
    UpdateHistory* history = nullptr;  // none: nothing is recorded
    RestartVerification::Clock clock;  // monotonic milliseconds
    // Starts an information query of the device at `address`.
    std::function<void(const QString& mac, const QString& address)> askDevice;
    std::function<void(const QString& text)> setStatusLine;
    // The history's one problem message, when it has one.
    std::function<void(const QString& message)> showProblem;
    qint64 deadlineMs = RestartVerification::kDeadlineMs;
  };
  // A device of the run as its row read when its job started.
  struct Device {
    QString mac, serial, model, name, address, buildBefore;
  };

  // Records the run and its devices as started. `run.targetVersion` is the
  // target the devices are verified against (empty: unknown). With a
  // `firmwareToHash`, the file's SHA-256 is worked out on a thread of this
  // object's own (joined at the latest by the destructor) and recorded when
  // it is known; everything else is recorded at once.
  RunFollowUp(Services services, const RunInfo& run, const QVector<Device>& devices,
              const QString& firmwareToHash = QString());
  ~RunFollowUp();
  RunFollowUp(const RunFollowUp&) = delete;
  RunFollowUp& operator=(const RunFollowUp&) = delete;

  using DecidedHandler = std::function<void(const QString& mac, const VerificationResult& result)>;
  // Told each device's result once it is decided, a failed job's too.
  void OnDecided(DecidedHandler handler) { onDecided_ = std::move(handler); }

  bool Contains(const QString& mac) const { return devices_.contains(mac); }
  // A job's report: a new step (uploaded, installing, restarting) is recorded.
  void JobReported(const QString& mac, const QString& infoText, int status);
  // A job's end. `failed`: the device was not updated; `text` is the row's
  // failure text. Otherwise the device is expected back and is verified.
  void JobEnded(const QString& mac, bool failed, const QString& text);
  // Outcomes of information queries of a device of the run.
  void DeviceAnswered(const QString& mac, const QString& address, const QString& build);
  void DeviceSilent(const QString& mac);
  // The device takes part in a newer run: this one leaves it alone (its
  // result counts here only when it had one already).
  void Drop(const QString& mac);
  // Periodic: re-queries and deadlines.
  void Tick();

  bool Finished() const { return finished_; }
  QString SummaryLine() const { return verification_->SummaryLine(); }

 private:
  struct Entry {
    DeviceRecord record;  // the device's last recorded state
    bool dropped = false;
  };
  void Record(Entry& e, DeviceStage stage, const QString& text);
  // Records the firmware's SHA-256 once it is known; `wait`: wait for it.
  void RecordFirmwareHash(bool wait);
  void Decided(const QString& mac, const VerificationResult& result);
  void WriteRow(const QString& mac, const QString& text, int state);
  void CheckProblem();
  void FinishIfDone();

  Services s_;
  std::future<QString> firmwareSha256_;
  std::optional<qint64> runId_;
  QHash<QString, Entry> devices_;
  std::unique_ptr<RestartVerification> verification_;
  DecidedHandler onDecided_;
  bool finished_ = false;
};
