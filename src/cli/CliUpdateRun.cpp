#include "cli/CliUpdateRun.h"

#include "cli/CliSession.h"
#include "cli/UpdateProgressPrinter.h"
#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"
#include "update/JobOutcome.h"

namespace {

using C = DeviceColumn;

}  // namespace

CliUpdateRun::CliUpdateRun(CliSession& session, UpdateRun::JobStarter startJob, Settings settings,
                           UpdateProgressPrinter& printer)
    : session_(session), settings_(std::move(settings)), printer_(printer) {
  run_ = std::make_unique<UpdateRun>(session_.Devices(), static_cast<UpdateRunView&>(*this),
                                     std::move(startJob));
  run_->AddObserver(
      {.jobEnded = [this](const UpdateRun::DeviceRecord& record) { JobEnded(record); }});
}

CliUpdateRun::~CliUpdateRun() = default;

QString CliUpdateRun::ResultName(Result result) {
  switch (result) {
    case Result::Updated:
      return QStringLiteral("updated");
    case Result::Failed:
      return QStringLiteral("failed");
    case Result::NotBack:
      return QStringLiteral("not_back");
    case Result::Stopped:
      return QStringLiteral("stopped");
  }
  return {};
}

std::map<QString, int> CliUpdateRun::RowsByMac() const {
  std::map<QString, int> rows;
  const DeviceTable& table = session_.Devices();
  for (int row = 0; row < table.RecordCount(); ++row) {
    const QString mac = table.TextAt(row, C::MAC);
    if (devices_.count(mac)) rows[mac] = row;
  }
  return rows;
}

QList<CliUpdateRun::DeviceResult> CliUpdateRun::Run(const QStringList& macs) {
  devices_.clear();
  order_ = macs;
  for (const QString& mac : macs) devices_[mac] = Device{};

  // The user's marks: exactly the chosen rows. Rows are reached by position
  // in a copy of the order taken first; storing a mark may re-sort the table.
  DeviceTable& table = session_.Devices();
  QStringList all;
  for (int row = 0; row < table.RecordCount(); ++row) all.append(table.TextAt(row, C::MAC));
  for (const QString& mac : all) {
    if (!table.Locate(C::MAC, mac)) continue;
    const int want = devices_.count(mac) ? UpdateMarked : UpdateOff;
    if (table.AsInteger(C::Update) == want || table.AsInteger(C::Update) > UpdateMarked) continue;
    table.Edit();
    table.SetInteger(C::Update, want);
    table.Post();
  }

  QList<UpdateProgressPrinter::Device> shown;
  for (const auto& [mac, row] : RowsByMac())
    shown.append({mac, table.TextAt(row, C::Name), table.TextAt(row, C::IpAddress)});
  printer_.Start(shown);

  run_->ButtonStartUpdateClick();
  // A job that could not be started has no record and never ends; its row
  // reads why.
  for (auto& [mac, d] : devices_) {
    if (run_->Records().count(mac)) continue;
    d.ended = true;
    d.failed = true;
  }

  CliSession::WaitFor(
      [this] {
        Follow();
        return stopRequested_ || Done(RowsByMac());
      },
      -1);
  // Ctrl-C: every job stops its transfer and is joined; what ended before
  // keeps its result, the rest counts as stopped.
  if (stopRequested_) run_->Shutdown();
  Follow();

  QList<DeviceResult> results;
  const std::map<QString, int> rows = RowsByMac();
  for (const QString& mac : order_) {
    const DeviceResult r = ResultOf(mac, rows);
    printer_.Ended(mac, ResultName(r.result), r.text);
    results.append(r);
  }
  printer_.Finish();
  return results;
}

void CliUpdateRun::Follow() {
  const DeviceTable& table = session_.Devices();
  for (const auto& [mac, row] : RowsByMac()) {
    Device& d = devices_[mac];
    const QString text = table.TextAt(row, C::Progress);
    const int state = table.IntegerAt(row, C::Update);
    if (text == d.text && state == d.state) continue;
    d.text = text;
    d.state = state;
    printer_.Report(mac, text, state);
  }
}

void CliUpdateRun::JobEnded(const UpdateRun::DeviceRecord& record) {
  auto it = devices_.find(record.mac);
  if (it == devices_.end() || it->second.ended || !record.outcome) return;
  Device& d = it->second;
  d.ended = true;
  d.sinceEnd.start();
  d.failed = record.outcome->Failed();
  d.stopped = record.outcome->result == JobOutcome::Result::Stopped;
}

bool CliUpdateRun::Done(const std::map<QString, int>& rows) const {
  for (const auto& [mac, d] : devices_) {
    if (!d.ended) return false;
    if (d.failed || d.stopped) continue;
    const auto row = rows.find(mac);
    const bool back = row != rows.end() &&
                      session_.Devices().IntegerAt(row->second, C::Update) == UpdateOff &&
                      !session_.QueryInFlight(mac);
    if (!back && d.sinceEnd.elapsed() < kComeBackTimeoutMs) return false;
  }
  return true;
}

CliUpdateRun::DeviceResult CliUpdateRun::ResultOf(const QString& mac,
                                                  const std::map<QString, int>& rows) const {
  DeviceResult r;
  r.mac = mac;
  const Device& d = devices_.at(mac);
  const auto row = rows.find(mac);
  if (row != rows.end()) r.text = session_.Devices().TextAt(row->second, C::Progress);
  if (!d.ended || d.stopped) {
    r.result = Result::Stopped;
  } else if (d.failed) {
    r.result = Result::Failed;
  } else if (row != rows.end() &&
             session_.Devices().IntegerAt(row->second, C::Update) == UpdateOff) {
    r.result = Result::Updated;
  } else {
    r.result = Result::NotBack;
  }
  return r;
}
