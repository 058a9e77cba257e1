// RestartVerification: tells, for each device of an update run, whether the
// restart after its job brought the target version. After a job has ended
// the device is asked for its information again, at most once per re-query
// interval, until a query shows the target version or the deadline after the
// job's end has passed; then its result is decided once.
//
// One thread (the UI thread in the program). Time comes from the injected
// clock and queries go out through the injected function, so tests drive it
// without waiting; Tick() is called periodically by the owner. Devices are
// known by MAC. Handlers are called synchronously from the calls that decide.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

#include "devices/FirmwareVersion.h"
#include "update/VerificationResult.h"

class RestartVerification {
 public:
  // Milliseconds on a monotonic clock.
  using Clock = std::function<qint64()>;
  // Starts one information query of the device; its answer comes back
  // through Answered or NotAnswered.
  using AskDevice = std::function<void(const QString& mac)>;
  using ResultHandler = std::function<void(const QString& mac, const VerificationResult&)>;

  static constexpr qint64 kRequeryIntervalMs = 5'000;
  // How long after its job's end a device has to show the target version.
  static constexpr qint64 kDeadlineMs = 180'000;

  // `target` empty: unknown (see TargetVersionFor).
  RestartVerification(QString target, Clock clock, AskDevice ask, ResultHandler onResult,
                      qint64 deadlineMs = kDeadlineMs);

  // A device of the run, with its build before the run.
  void AddDevice(const QString& mac, const QString& buildBefore);
  // Its job has ended with the device restarting (or expected to): from now
  // on the device is watched.
  void JobSucceeded(const QString& mac);
  // Its job failed before the device could restart: decided at once.
  void JobFailed(const QString& mac);
  // Any successful information query of the device (also one that discovery
  // made on its own); ignored before the job has ended.
  void Answered(const QString& mac, const QString& build);
  // A query of the device failed (no answer).
  void NotAnswered(const QString& mac);
  // Forgets the device: it no longer counts for this run.
  void Remove(const QString& mac);
  // Asks the devices that are due and decides those whose time is up.
  void Tick();

  bool Contains(const QString& mac) const { return devices_.contains(mac); }
  VerificationResult ResultOf(const QString& mac) const;
  // True when every device of the run has its result.
  bool Finished() const;
  QString Target() const { return target_; }
  QString SummaryLine() const;

 private:
  struct Device {
    QString buildBefore;
    VerificationResult result;
    std::optional<qint64> jobEndedAt;
    qint64 lastAskedAt = 0;
    bool lastQueryAnswered = false;  // the latest query outcome was an answer
    bool wentSilent = false;         // a query failed after the job's end
  };
  void Decide(const QString& mac, Device& d, VerificationOutcome outcome);
  bool IsTarget(const QString& build, const Device& d) const;

  QString target_;
  FirmwareVersion targetVersion_;
  Clock clock_;
  AskDevice ask_;
  ResultHandler onResult_;
  qint64 deadlineMs_;
  QHash<QString, Device> devices_;
  QStringList order_;  // devices in the order they were added
};
