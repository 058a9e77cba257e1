// UpdateRun: what "Start Update" does — one device job for every marked row
// of the DeviceTable, all at once — and how the jobs' reports and ends are
// written into their rows. The window forwards its handlers here.
//
// UI thread only. Borrows the table and the view; owns the job starter. The
// run keeps no list of its jobs: they reach it only through the handlers it
// gives the starter, so it must outlive every end notification (the UI gate
// closes before the window and its run are destroyed).
#pragma once

#include <QString>
#include <functional>

class DeviceTable;
class UpdateRunView;

class UpdateRun {
 public:
  struct JobRequest {
    QString localHost;   // SelectedAdapterAddress
    QString remoteHost;  // the row's IpAddress
    QString remotePath;  // "/update" or "" (the log-in directory)
    QString firmwarePath;
  };
  struct JobHandlers {
    // A report: the job's address, text and state of that moment.
    std::function<void(const QString& remoteHost, const QString& infoText, int status)> onReport;
    // The end: the job's address and its last reported text and state.
    std::function<void(const QString& remoteHost, const QString& infoText, int status)> onEnd;
  };
  // Creates a job for the request, attaches both handlers and starts it.
  using JobStarter = std::function<void(const JobRequest&, const JobHandlers&)>;

  UpdateRun(DeviceTable& table, UpdateRunView& view, JobStarter startJob);

  // "Start Update" (click or Return).
  void ButtonStartUpdateClick();
  // A job's report.
  void JobTransferInfo(const QString& RemoteHost, const QString& InfoText, int Status);
  // A job's end, with its last reported text and state: a job that ended on
  // an "ERROR!" report with state 1 leaves its row marked for the next run;
  // every other end sets 4 (the device is expected to restart).
  void JobFinished(const QString& RemoteHost, const QString& lastInfoText, int lastStatus);

 private:
  DeviceTable& table_;
  UpdateRunView& view_;
  JobStarter startJob_;
};
