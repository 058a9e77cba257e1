// VerifiedRuns: the follow-ups (RunFollowUp) of the update runs whose devices
// are still being verified. A new run's devices leave the older follow-ups;
// reports, job ends and query outcomes go to the follow-up of the device's
// newest run; finished follow-ups are let go at the next tick.
//
// UI thread only. Borrows what its Services name; they must outlive it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "update/RunFollowUp.h"

class DeviceDiscovery;
class UpdateRun;

class VerifiedRuns {
 public:
  explicit VerifiedRuns(RunFollowUp::Services services) : services_(std::move(services)) {}

  // Follows every run of `run` (its observer) and every query outcome of
  // `discovery`, and re-queries devices through `discovery`. `describeRun`
  // gives the history's record of a run starting now; `firmwarePath` the
  // file it sends. Both must outlive this object.
  void Follow(UpdateRun& run, DeviceDiscovery& discovery, std::function<RunInfo()> describeRun,
              std::function<QString()> firmwarePath);

  // A run has started jobs for `devices`; `firmwarePath` is hashed for the
  // history.
  void RunStarted(const RunInfo& run, const QVector<RunFollowUp::Device>& devices,
                  const QString& firmwarePath);
  void JobReported(const QString& mac, const QString& infoText, int status);
  void JobEnded(const QString& mac, bool failed, const QString& text);
  // An information query of a device ended: answered with `build`, or not.
  void QueryEnded(const QString& mac, const QString& address, bool answered, const QString& build);
  // Told each device's result once it is decided (RunFollowUp::OnDecided).
  void OnDecided(RunFollowUp::DecidedHandler handler) { onDecided_ = std::move(handler); }
  // Periodic (the window's timer).
  void Tick();
  // True while a device of some run has no result yet.
  bool Verifying() const;

 private:
  RunFollowUp* NewestWith(const QString& mac);

  RunFollowUp::Services services_;
  RunFollowUp::DecidedHandler onDecided_;
  std::vector<std::unique_ptr<RunFollowUp>> runs_;  // oldest first
};
