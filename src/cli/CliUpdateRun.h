// CliUpdateRun: an update run of zefoctl, done by the window's own UpdateRun
// and verified and recorded by the window's own VerifiedRuns. It marks the
// chosen rows as a user would, presses "Start Update", follows the rows as
// the grid does (each change goes to the progress printer), ticks the
// verification as the window's 2 s timer does, and waits until every device
// has its verified result. Then it gives one result per device.
//
// UI (main) thread only; Run turns the event loop. Borrows the session, the
// history (may be absent) and the printer; owns the UpdateRun (and so its
// jobs), the verification and the view it reads.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "update/UpdateRun.h"
#include "update/UpdateRunView.h"
#include "update/VerificationResult.h"
#include "update/VerifiedRuns.h"

class CliSession;
class UpdateHistory;
class UpdateProgressPrinter;

class CliUpdateRun : private UpdateRunView {
 public:
  struct Settings {
    QString adapterAddress;  // SelectedAdapterAddress
    QString firmwarePath;
    QString targetVersion;  // empty: unknown (TargetVersionFor)
    qint64 verificationDeadlineMs = RestartVerification::kDeadlineMs;
  };
  enum class Result { Updated, Failed, NotBack, Stopped };
  struct DeviceResult {
    QString mac;
    Result result = Result::Stopped;
    // Pending: the run was stopped before the device had its result.
    VerificationOutcome verification = VerificationOutcome::Pending;
    QString text;  // the row's last progress text, the failure's for a failed job
  };
  // Problems of the history (one message) and the run's summary line.
  struct Sinks {
    std::function<void(const QString&)> problem;
    std::function<void(const QString&)> summary;
  };

  CliUpdateRun(CliSession& session, UpdateRun::JobStarter startJob, Settings settings,
               UpdateHistory* history, UpdateProgressPrinter& printer, Sinks sinks);
  ~CliUpdateRun() override;

  // Updates exactly these devices (rows by MAC) and waits for the outcome.
  QList<DeviceResult> Run(const QStringList& macs);
  // Ctrl-C: Run stops its jobs and returns soon; unfinished devices are Stopped.
  void Stop() { stopRequested_ = true; }

  static QString ResultName(Result result);
  static QString VerificationName(VerificationOutcome outcome);

 private:
  struct Device {
    QString text;
    int state = -1;
    bool decided = false;
    VerificationOutcome outcome = VerificationOutcome::Pending;
  };
  // The row position of each device of the run, found by MAC.
  std::map<QString, int> RowsByMac() const;
  void Follow();
  bool Done() const;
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
  // Declared before the run: the run's observers point into it.
  std::unique_ptr<VerifiedRuns> verified_;
  std::unique_ptr<UpdateRun> run_;
  std::map<QString, Device> devices_;
  QStringList order_;
  bool stopRequested_ = false;
};
