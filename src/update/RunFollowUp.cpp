/*
 * Connects a run's jobs, device queries and RestartVerification to the history and the device
 * table. The constructor records every device as Started and begins the run. Job reports and ends
 * advance each device's stage, and query outcomes go to the verification. Its decisions, through
 * Decided, write the row and the final stage. FinishIfDone closes the run once every remaining
 * device is decided, and CheckProblem follows the history writes.
 */
#include "update/RunFollowUp.h"

#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"
#include "history/FileSha256.h"
#include "history/UpdateHistory.h"
#include "update/JobTexts.h"

namespace {

// StillOld and JobFailed, like Pending, fall through to Failed.
DeviceStage StageOf(VerificationOutcome outcome) {
  switch (outcome) {
    case VerificationOutcome::Verified:
      return DeviceStage::Verified;
    case VerificationOutcome::VersionUnchanged:
      return DeviceStage::Unchanged;
    case VerificationOutcome::NoAnswer:
      return DeviceStage::NotBack;
    case VerificationOutcome::StillOld:
    case VerificationOutcome::JobFailed:
    case VerificationOutcome::Pending:
      break;
  }
  return DeviceStage::Failed;
}

}  // namespace

RunFollowUp::RunFollowUp(Services services, const RunInfo& run, const QVector<Device>& devices,
                         const QString& firmwareToHash)
    : s_(std::move(services)) {
  if (s_.history && !firmwareToHash.isEmpty()) {
    // With std::launch::async, the future's destructor waits for the hash, so the thread is joined
    // at the latest when this object is destroyed.
    firmwareSha256_ = std::async(std::launch::async, FileSha256, firmwareToHash);
  }
  verification_ = std::make_unique<RestartVerification>(
      run.targetVersion, s_.clock,
      [this](const QString& mac) {
        const auto it = devices_.constFind(mac);
        if (it != devices_.cend() && s_.askDevice) s_.askDevice(mac, it->record.address);
      },
      [this](const QString& mac, const VerificationResult& r) { Decided(mac, r); }, s_.deadlineMs);
  const QDateTime started = QDateTime::currentDateTime();
  QVector<DeviceRecord> startedRecords;
  for (const Device& d : devices) {
    Entry e;
    e.record.mac = d.mac;
    e.record.serial = d.serial;
    e.record.model = d.model;
    e.record.name = d.name;
    e.record.address = d.address;
    e.record.buildBefore = d.buildBefore;
    e.record.stage = DeviceStage::Started;
    e.record.at = started;
    verification_->AddDevice(d.mac, d.buildBefore);
    startedRecords.append(e.record);
    devices_.insert(d.mac, e);
  }
  // The run and its devices' start in one transaction: a flush per device
  // held up "Start Update" for 120 devices by 0.1 s.
  if (s_.history) runId_ = s_.history->BeginRun(run, startedRecords);
  // Shows a problem that BeginRun may have left.
  CheckProblem();
}

RunFollowUp::~RunFollowUp() = default;

void RunFollowUp::Record(Entry& e, DeviceStage stage, const QString& text) {
  e.record.stage = stage;
  e.record.text = text;
  e.record.at = QDateTime::currentDateTime();
  if (s_.history && runId_) s_.history->RecordDevice(*runId_, e.record);
}

void RunFollowUp::RecordFirmwareHash(bool wait) {
  // valid() is false after get(), so the hash is recorded at most once. Without `wait`, a hash
  // that is not ready yet is left for a later tick.
  if (!firmwareSha256_.valid()) return;
  if (!wait && firmwareSha256_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  const QString sha256 = firmwareSha256_.get();
  if (s_.history && runId_ && !sha256.isEmpty()) s_.history->RecordFirmwareHash(*runId_, sha256);
}

void RunFollowUp::CheckProblem() {
  if (!s_.history || !s_.showProblem) return;
  if (const auto message = s_.history->TakeProblem()) s_.showProblem(*message);
}

void RunFollowUp::JobReported(const QString& mac, const QString& infoText, int status) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->dropped || IsFinalStage(it->record.stage)) return;
  DeviceStage stage = it->record.stage;
  // A job's reports carry no step of their own for a finished upload; its
  // first report after one is JobTexts' PrepareUpdateText(). (A typed step in
  // the report would spare this one comparison with a composed text.)
  if (stage == DeviceStage::Started && status == UpdateStarted && infoText == PrepareUpdateText()) {
    stage = DeviceStage::Uploaded;
  } else if (status == UpdateInstalling && stage < DeviceStage::Installing) {
    stage = DeviceStage::Installing;
  } else if (status == UpdateResetting && stage < DeviceStage::Restarting) {
    stage = DeviceStage::Restarting;
  }
  if (stage != it->record.stage) {
    Record(*it, stage, infoText);
    CheckProblem();
  }
}

void RunFollowUp::JobEnded(const QString& mac, bool failed, const QString& text) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->dropped) return;
  if (failed) {
    Record(*it, DeviceStage::Failed, text);
    verification_->JobFailed(mac);  // decides at once
  } else {
    // A job that already reported its reset has Restarting recorded, so it is not recorded twice.
    if (it->record.stage != DeviceStage::Restarting) {
      Record(*it, DeviceStage::Restarting, text);
    }
    verification_->JobSucceeded(mac);
  }
  CheckProblem();
  FinishIfDone();
}

void RunFollowUp::DeviceAnswered(const QString& mac, const QString& address, const QString& build) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->dropped) return;
  // An empty address keeps the last known one, which later queries are sent to.
  if (!address.isEmpty()) it->record.address = address;
  it->record.buildAfter = build;
  verification_->Answered(mac, build);
  FinishIfDone();
}

void RunFollowUp::DeviceSilent(const QString& mac) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->dropped) return;
  verification_->NotAnswered(mac);
}

void RunFollowUp::Drop(const QString& mac) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->dropped) return;
  it->dropped = true;
  // A result it already has stays counted; a pending one belongs to the
  // newer run now and is left out of this run's summary.
  if (verification_->ResultOf(mac).outcome == VerificationOutcome::Pending) {
    verification_->Remove(mac);
    // Removing it may leave only decided devices, so the run can end here.
    FinishIfDone();
  }
}

void RunFollowUp::Tick() {
  RecordFirmwareHash(false);
  CheckProblem();
  // The hash and problem checks go on after the run has finished; only the verification stops.
  if (finished_) return;
  verification_->Tick();
  FinishIfDone();
}

void RunFollowUp::Decided(const QString& mac, const VerificationResult& result) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->dropped) return;
  if (onDecided_) onDecided_(mac, result);
  // JobEnded has already recorded the failed stage and text; the handler above is still told.
  if (result.outcome == VerificationOutcome::JobFailed) return;  // recorded by JobEnded
  const QString text = RowTextFor(result);
  WriteRow(mac, text, RowStateFor(result.outcome));
  Record(*it, StageOf(result.outcome), text);
  CheckProblem();
}

void RunFollowUp::WriteRow(const QString& mac, const QString& text, int state) {
  // A row gone after a refresh is skipped, but the history is still written.
  if (!s_.table.Locate(DeviceColumn::MAC, mac)) return;
  s_.table.Edit();
  s_.table.SetText(DeviceColumn::Progress, text);
  s_.table.SetInteger(DeviceColumn::Update, state);
  s_.table.Post();
}

void RunFollowUp::FinishIfDone() {
  if (finished_ || !verification_->Finished()) return;
  finished_ = true;
  const QString summary = verification_->SummaryLine();
  if (s_.setStatusLine) s_.setStatusLine(summary);
  // Waits for the hash so that it is recorded before EndRun closes the run.
  RecordFirmwareHash(true);
  if (s_.history && runId_) s_.history->EndRun(*runId_, QDateTime::currentDateTime(), summary);
  CheckProblem();
}
