#include "update/UpdateRun.h"

#include <QVector>
#include <exception>

#include "devices/DeviceTable.h"
#include "platform/WorkerThread.h"
#include "update/JobTexts.h"
#include "update/RemoteDirectory.h"
#include "update/UpdateRunView.h"

UpdateRun::UpdateRun(DeviceTable& table, UpdateRunView& view, JobStarter startJob)
    : table_(table), view_(view), startJob_(std::move(startJob)) {}

UpdateRun::~UpdateRun() {
  Shutdown();
}

void UpdateRun::ButtonStartUpdateClick() {
  if (inProgress_) return;
  view_.SetStatusLine(QStringLiteral("Updating selected devices"));
  running_ = 0;
  inProgress_ = true;
  view_.SetRunButtonsVisible(false);
  records_.clear();
  order_.clear();

  // The marked rows are gathered first and changed afterwards: storing state
  // 2 re-sorts a table sorted by its Update column, which would make a walk
  // that edits as it goes skip rows.
  QStringList marked;
  for (table_.First(); !table_.Eof(); table_.Next()) {
    if (table_.AsInteger(DeviceColumn::Update) == UpdateMarked)
      marked << table_.AsText(DeviceColumn::MAC);
  }
  for (const QString& mac : marked) {
    if (!table_.Locate(DeviceColumn::MAC, mac)) continue;
    const QString build = table_.AsText(DeviceColumn::BuildInfo);
    const JobRequest request{mac, view_.SelectedAdapterAddress(),
                             table_.AsText(DeviceColumn::IpAddress), RemoteDirectoryFor(build),
                             view_.FirmwarePath()};
    table_.Edit();
    table_.SetInteger(DeviceColumn::Update, UpdateStarted);
    table_.Post();
    try {
      jobs_[mac] = startJob_(request, HandlersFor(mac));
    } catch (const std::exception& e) {
      // No thread could be made: the row stays marked and is not counted.
      qWarning("UpdateRun: job for %s not started: %s", qPrintable(request.remoteHost), e.what());
      jobs_.erase(mac);
      JobTransferInfo(mac, QStringLiteral("ERROR! Update could not start"), UpdateMarked);
      continue;
    }
    ++running_;
    records_[mac] = DeviceRecord{mac, request.remoteHost, build, view_.TargetVersion(), {}};
    order_ << mac;
  }

  if (running_ == 0) {
    inProgress_ = false;
    view_.SetRunButtonsVisible(true);
    view_.ResetSelectAll();
  } else {
    for (const Observer& o : observers_)
      if (o.runStarted) o.runStarted();
  }
}

UpdateRun::JobHandlers UpdateRun::HandlersFor(const QString& mac) {
  // Values only cross: the job goes on while the UI thread applies them.
  return JobHandlers{
      [this, mac](const QString& text, int status) {
        mailbox_.Post([this, mac, text, status] { JobTransferInfo(mac, text, status); });
      },
      [this, mac](const JobOutcome& outcome) {
        mailbox_.Post([this, mac, outcome] { JobFinished(mac, outcome); });
      }};
}

void UpdateRun::JobTransferInfo(const QString& mac, const QString& InfoText, int Status) {
  if (table_.Locate(DeviceColumn::MAC, mac)) {
    table_.Edit();
    table_.SetText(DeviceColumn::Progress, InfoText);
    table_.SetInteger(DeviceColumn::Update, Status);
    table_.Post();
  }
  for (const Observer& o : observers_)
    if (o.jobReported) o.jobReported(mac, InfoText, Status);
}

void UpdateRun::JobFinished(const QString& mac, const JobOutcome& outcome) {
  // The job has posted its end as its last act: joining it costs nothing.
  jobs_.erase(mac);
  auto record = records_.find(mac);
  if (record != records_.end()) record->second.outcome = outcome;
  if (table_.Locate(DeviceColumn::MAC, mac)) {
    table_.Edit();
    if (outcome.Failed()) {
      table_.SetText(DeviceColumn::Progress, FailureText(outcome));
      table_.SetInteger(DeviceColumn::Update, UpdateMarked);
    } else {
      table_.SetInteger(DeviceColumn::Update, UpdateResetting);
    }
    table_.Post();
  }
  if (record != records_.end()) {
    for (const Observer& o : observers_)
      if (o.jobEnded) o.jobEnded(record->second);
  }
  if (--running_ == 0) EndRun();
}

void UpdateRun::EndRun() {
  view_.SetRunButtonsVisible(true);
  inProgress_ = false;
  for (const Observer& o : observers_)
    if (o.runEnded) o.runEnded();
}

void UpdateRun::Shutdown() {
  mailbox_.Close();
  // All are asked first, so they stop side by side rather than one by one.
  for (auto& [mac, job] : jobs_)
    if (job) job->RequestStop();
  for (auto& [mac, job] : jobs_)
    if (job) job->Join();
  jobs_.clear();
}
