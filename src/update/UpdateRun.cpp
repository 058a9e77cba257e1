#include "update/UpdateRun.h"

#include <QVector>
#include <exception>

#include "devices/DeviceTable.h"
#include "update/RemoteDirectory.h"
#include "update/UpdateRunView.h"

UpdateRun::UpdateRun(DeviceTable& table, UpdateRunView& view, JobStarter startJob)
    : table_(table), view_(view), startJob_(std::move(startJob)) {}

void UpdateRun::ButtonStartUpdateClick() {
  if (view_.UpdateInProgress()) return;
  view_.SetStatusLine(QStringLiteral("Updating selected devices"));
  view_.SetRunningJobCount(0);
  view_.SetUpdateInProgress(true);
  view_.SetRunButtonsVisible(false);

  // The marked rows are gathered first and changed afterwards: storing state
  // 2 re-sorts a table sorted by its Update column, which would make a walk
  // that edits as it goes skip rows.
  QVector<int> marked;
  for (table_.First(); !table_.Eof(); table_.Next()) {
    if (table_.AsInteger(DeviceColumn::Update) == UpdateMarked) {
      marked << table_.AsInteger(DeviceColumn::Index);
    }
  }
  const JobHandlers handlers{[this](const QString& host, const QString& text, int status) {
                               JobTransferInfo(host, text, status);
                             },
                             [this](const QString& host, const QString& text, int status) {
                               JobFinished(host, text, status);
                             }};
  for (int index : marked) {
    if (!table_.Locate(DeviceColumn::Index, QString::number(index))) continue;
    const JobRequest request{view_.SelectedAdapterAddress(), table_.AsText(DeviceColumn::IpAddress),
                             RemoteDirectoryFor(table_.AsText(DeviceColumn::BuildInfo)),
                             view_.FirmwarePath()};
    view_.SetRunningJobCount(view_.RunningJobCount() + 1);
    table_.Edit();
    table_.SetInteger(DeviceColumn::Update, UpdateStarted);
    table_.Post();
    try {
      startJob_(request, handlers);
    } catch (const std::exception& e) {
      // No thread could be made: the row stays marked and is not counted.
      qWarning("UpdateRun: job for %s not started: %s", qPrintable(request.remoteHost), e.what());
      view_.SetRunningJobCount(view_.RunningJobCount() - 1);
      JobTransferInfo(request.remoteHost, QStringLiteral("ERROR! Update could not start"),
                      UpdateMarked);
    }
  }

  if (view_.RunningJobCount() == 0) {
    view_.SetUpdateInProgress(false);
    view_.SetRunButtonsVisible(true);
    view_.ResetSelectAll();
  }
}

void UpdateRun::JobTransferInfo(const QString& RemoteHost, const QString& InfoText, int Status) {
  if (!table_.Locate(DeviceColumn::IpAddress, RemoteHost)) return;
  table_.Edit();
  table_.SetText(DeviceColumn::Progress, InfoText);
  table_.SetInteger(DeviceColumn::Update, Status);
  table_.Post();
}

void UpdateRun::JobFinished(const QString& RemoteHost, const QString& lastInfoText,
                            int lastStatus) {
  if (table_.Locate(DeviceColumn::IpAddress, RemoteHost)) {
    const bool failed =
        lastStatus == UpdateMarked && lastInfoText.startsWith(QLatin1String("ERROR!"));
    table_.Edit();
    table_.SetInteger(DeviceColumn::Update, failed ? UpdateMarked : UpdateResetting);
    table_.Post();
  }
  const int running = view_.RunningJobCount() - 1;
  view_.SetRunningJobCount(running);
  if (running == 0) {
    view_.SetRunButtonsVisible(true);
    view_.SetUpdateInProgress(false);
  }
}
