// UpdateRun: the update run and everything it owns. "Start Update" starts one
// device job for every marked row of the DeviceTable, all at once; the jobs'
// reports and ends are applied to their rows, found by MAC, so a device that
// changes its address during the run keeps its progress and its end.
//
// Owns: the jobs of the run (each a joined thread with a stop request), the
// running count, the in-progress flag, one record per device of the run, and
// the mailbox through which the jobs' reports reach the UI thread. Borrows
// the table and the view, which must outlive it. The window only shows it and
// forwards its handlers here.
//
// Threads: every method runs on the UI thread. The JobHandlers a job gets
// are called on the job's own thread; they post the values and return at
// once, so a job never waits for the UI. Reports of one job are applied in
// the order it made them, and its end after its last report.
//
// Shutdown (window closing, or destruction): from then on no report or end
// is applied; every job is asked to stop and joined (transfers poll the stop
// request, so this takes about 100 ms).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/UiMailbox.h"
#include "update/JobOutcome.h"

class DeviceTable;
class UpdateRunView;
class WorkerThread;

class UpdateRun {
 public:
  // One device of the current (or last) run.
  struct DeviceRecord {
    QString mac;
    QString addressAtStart;             // its IpAddress when the run started its job
    QString buildBefore;                // its BuildInfo before the run
    QString targetVersion;              // the firmware's version; empty when unknown
    std::optional<JobOutcome> outcome;  // set once the job's end was applied
  };

  struct JobRequest {
    QString mac;         // the device's identity; not used by the job itself
    QString localHost;   // SelectedAdapterAddress
    QString remoteHost;  // the row's IpAddress at the start
    QString remotePath;  // "/update" or "" (the log-in directory)
    QString firmwarePath;
  };
  // Called on the job's own thread; each posts its values and returns.
  struct JobHandlers {
    std::function<void(const QString& infoText, int status)> onReport;
    // Once, after the job's last report.
    std::function<void(const JobOutcome& outcome)> onEnd;
  };
  // Creates a job for the request with both handlers attached, starts it and
  // hands it over. Destroying the job must stop and join it.
  using JobStarter =
      std::function<std::unique_ptr<WorkerThread>(const JobRequest&, const JobHandlers&)>;

  // Optional hooks, on the UI thread, for code that builds on a run.
  struct Observer {
    std::function<void(const DeviceRecord&)> jobEnded = nullptr;  // after the row was written
    std::function<void()> runEnded = nullptr;                     // after the last job's end
    std::function<void()> runStarted = nullptr;  // after "Start Update" started at least one job
    // After a report was applied (to the row, when it has one).
    std::function<void(const QString& mac, const QString& infoText, int status)> jobReported =
        nullptr;
  };

  UpdateRun(DeviceTable& table, UpdateRunView& view, JobStarter startJob);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Observers are called in the order added.
  void AddObserver(Observer observer) { observers_.push_back(std::move(observer)); }

  // "Start Update" (click or Return). Nothing while a run is active.
  void ButtonStartUpdateClick();
  // A job's report, applied to the row with that MAC (none: dropped).
  void JobTransferInfo(const QString& mac, const QString& InfoText, int Status);
  // A job's end: a failed job leaves its row marked (state 1) with the
  // failure's text, so the next run tries it again; every other end sets 4
  // (the device is expected to restart). Counted down whether or not the row
  // is still there.
  void JobFinished(const QString& mac, const JobOutcome& outcome);
  // Stops the run for good: see the header's shutdown note. Idempotent.
  void Shutdown();

  bool UpdateInProgress() const { return inProgress_; }
  int RunningJobCount() const { return running_; }
  // The devices of the current (or last) run by MAC, in the order started.
  const std::map<QString, DeviceRecord>& Records() const { return records_; }
  QStringList RunMacs() const { return order_; }

 private:
  JobHandlers HandlersFor(const QString& mac);
  void EndRun();

  DeviceTable& table_;
  UpdateRunView& view_;
  JobStarter startJob_;
  std::vector<Observer> observers_;
  bool inProgress_ = false;
  int running_ = 0;
  std::map<QString, DeviceRecord> records_;
  QStringList order_;
  // Declared before the jobs: they are stopped and joined first, so nothing
  // posts to the mailbox any more when it goes.
  UiMailbox mailbox_;
  std::map<QString, std::unique_ptr<WorkerThread>> jobs_;
};
