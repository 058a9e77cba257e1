/*
 * Keeps one RunFollowUp for each update run whose devices are still being verified, and routes
 * events to them. Follow attaches an UpdateRun observer and a discovery query observer. When a run
 * starts, a device list is built from the run's records and table rows, and a new follow-up is
 * opened. Reports, job ends and query outcomes go to the newest follow-up that holds the MAC. Tick
 * drives every follow-up and then drops the finished ones.
 */
#include "update/VerifiedRuns.h"

#include <algorithm>

#include "devices/DeviceDiscovery.h"
#include "devices/DeviceTable.h"
#include "update/JobTexts.h"
#include "update/UpdateRun.h"

void VerifiedRuns::Follow(UpdateRun& run, DeviceDiscovery& discovery,
                          std::function<RunInfo()> describeRun,
                          std::function<QString()> firmwarePath) {
  services_.askDevice = [&discovery](const QString& mac, const QString& address) {
    discovery.QueryDevice(mac, address);
  };
  UpdateRun::Observer observer;
  observer.runStarted = [this, &run, describeRun, firmwarePath] {
    QVector<RunFollowUp::Device> devices;
    DeviceTable& table = services_.table;
    for (const QString& mac : run.RunMacs()) {
      // Each MAC in RunMacs got a record when its job started, so at() finds it.
      const UpdateRun::DeviceRecord& r = run.Records().at(mac);
      // Serial, model and name stay empty when no row has this MAC. Address and build are the
      // values recorded when the job started.
      RunFollowUp::Device d{mac, {}, {}, {}, r.addressAtStart, r.buildBefore};
      if (table.Locate(DeviceColumn::MAC, mac)) {
        d.serial = table.AsText(DeviceColumn::SrNr);
        d.model = table.AsText(DeviceColumn::Modell);
        d.name = table.AsText(DeviceColumn::Name);
      }
      devices << d;
    }
    RunStarted(describeRun(), devices, firmwarePath());
  };
  observer.jobReported = [this](const QString& mac, const QString& text, int status) {
    JobReported(mac, text, status);
  };
  observer.jobEnded = [this](const UpdateRun::DeviceRecord& r) {
    // A job stopped because the window closes has no result: the history
    // keeps its last state, and the next start shows the run as interrupted.
    if (!r.outcome || r.outcome->result == JobOutcome::Result::Stopped) return;
    // A failed job passes its failure text; every other end passes the resetting text.
    JobEnded(r.mac, r.outcome->Failed(),
             r.outcome->Failed() ? FailureText(*r.outcome) : ResettingText());
  };
  run.AddObserver(observer);
  discovery.SetQueryObserver([this](const QueryOutcome& o) {
    QueryEnded(o.record.MAC, o.record.IpAddress, o.result == QueryOutcome::Result::Succeeded,
               o.record.BuildInfo);
  });
}

void VerifiedRuns::RunStarted(const RunInfo& run, const QVector<RunFollowUp::Device>& devices,
                              const QString& firmwarePath) {
  // The new run's devices are removed from every older follow-up, so a device belongs to one
  // follow-up only.
  for (const auto& older : runs_) {
    for (const RunFollowUp::Device& d : devices) older->Drop(d.mac);
  }
  runs_.push_back(std::make_unique<RunFollowUp>(services_, run, devices, firmwarePath));
  runs_.back()->OnDecided(onDecided_);
}

RunFollowUp* VerifiedRuns::NewestWith(const QString& mac) {
  // Searches newest first because runs_ is kept oldest first. For example, a MAC held by runs 1
  // and 3 resolves to run 3.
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
  // Query outcomes for devices that no follow-up holds are ignored.
  if (!run) return;
  if (answered) {
    run->DeviceAnswered(mac, address, build);
  } else {
    run->DeviceSilent(mac);
  }
}

void VerifiedRuns::Tick() {
  // Every follow-up ticks before any is erased, so one that finishes during this tick is dropped
  // at once.
  for (const auto& run : runs_) run->Tick();
  // A run that is over has nothing more to do.
  std::erase_if(runs_, [](const std::unique_ptr<RunFollowUp>& run) { return run->Finished(); });
}

bool VerifiedRuns::Verifying() const {
  // False when no follow-up remains, which includes before any run.
  return std::any_of(runs_.begin(), runs_.end(), [](const auto& run) { return !run->Finished(); });
}
