#include "update/VerifiedRuns.h"

#include <algorithm>

void VerifiedRuns::RunStarted(const RunInfo& run, const QVector<RunFollowUp::Device>& devices,
                              const QString& firmwarePath) {
  for (const auto& older : runs_) {
    for (const RunFollowUp::Device& d : devices) older->Drop(d.mac);
  }
  runs_.push_back(std::make_unique<RunFollowUp>(services_, run, devices, firmwarePath));
}

RunFollowUp* VerifiedRuns::NewestWith(const QString& mac) {
  for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
    if ((*it)->Contains(mac)) return it->get();
  }
  return nullptr;
}

void VerifiedRuns::JobReported(const QString& mac, const QString& infoText, int status) {
  if (RunFollowUp* run = NewestWith(mac)) run->JobReported(mac, infoText, status);
}

void VerifiedRuns::JobEnded(const QString& mac, bool failed, const QString& text) {
  if (RunFollowUp* run = NewestWith(mac)) run->JobEnded(mac, failed, text);
}

void VerifiedRuns::QueryEnded(const QString& mac, const QString& address, bool answered,
                              const QString& build) {
  RunFollowUp* run = NewestWith(mac);
  if (!run) return;
  if (answered) {
    run->DeviceAnswered(mac, address, build);
  } else {
    run->DeviceSilent(mac);
  }
}

void VerifiedRuns::Tick() {
  for (const auto& run : runs_) run->Tick();
  // A run that is over has nothing more to do.
  std::erase_if(runs_, [](const std::unique_ptr<RunFollowUp>& run) { return run->Finished(); });
}

bool VerifiedRuns::Verifying() const {
  return std::any_of(runs_.begin(), runs_.end(), [](const auto& run) { return !run->Finished(); });
}
