// CliUpdateRun: an update run of zefoctl, done by the window's own UpdateRun.
// It marks the chosen rows as a user would, presses "Start Update", follows
// the rows as the grid does (each change goes to the progress printer), and
// waits until every job has ended and every updated device has come back
// (discovery turns its row from 4 to 0, as for "Reset OK"), or until the
// time for coming back is up. Then it gives one result per device.
//
// UI (main) thread only; Run turns the event loop. Borrows the session and
// the printer; owns the UpdateRun (and so its jobs) and the view it reads.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "update/UpdateRun.h"
#include "update/UpdateRunView.h"

class CliSession;
class UpdateProgressPrinter;

class CliUpdateRun : private UpdateRunView {
 public:
  // How long a device whose job succeeded may take to announce itself again.
  static constexpr int kComeBackTimeoutMs = 3 * 60 * 1000;

  struct Settings {
    QString adapterAddress;  // SelectedAdapterAddress
    QString firmwarePath;
    QString targetVersion;  // the release's version; empty for a file given by hand
  };
  enum class Result { Updated, Failed, NotBack, Stopped };
  struct DeviceResult {
    QString mac;
    Result result = Result::Stopped;
    QString text;  // the row's last progress text, the failure's for a failed job
  };

  CliUpdateRun(CliSession& session, UpdateRun::JobStarter startJob, Settings settings,
               UpdateProgressPrinter& printer);
  ~CliUpdateRun() override;

  // Updates exactly these devices (rows by MAC) and waits for the outcome.
  QList<DeviceResult> Run(const QStringList& macs);
  // Ctrl-C: Run stops its jobs and returns soon; unfinished devices are Stopped.
  void Stop() { stopRequested_ = true; }

  static QString ResultName(Result result);

 private:
  struct Device {
    QString text;
    int state = -1;
    bool ended = false;
    bool failed = false;
    bool stopped = false;
    QElapsedTimer sinceEnd;
  };
  // The row position of each device of the run, found by MAC.
  std::map<QString, int> RowsByMac() const;
  void Follow();
  void JobEnded(const UpdateRun::DeviceRecord& record);
  bool Done(const std::map<QString, int>& rows) const;
  DeviceResult ResultOf(const QString& mac, const std::map<QString, int>& rows) const;

  // UpdateRunView.
  void SetStatusLine(const QString&) override {}
  void SetRunButtonsVisible(bool) override {}
  void ResetSelectAll() override {}
  QString SelectedAdapterAddress() const override { return settings_.adapterAddress; }
  QString FirmwarePath() const override { return settings_.firmwarePath; }
  QString TargetVersion() const override { return settings_.targetVersion; }

  CliSession& session_;
  Settings settings_;
  UpdateProgressPrinter& printer_;
  std::unique_ptr<UpdateRun> run_;
  std::map<QString, Device> devices_;
  QStringList order_;
  bool stopRequested_ = false;
};
