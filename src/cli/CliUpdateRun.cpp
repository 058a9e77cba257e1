#include "cli/CliUpdateRun.h"

#include "cli/CliSession.h"
#include "cli/UpdateProgressPrinter.h"
#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"

namespace {

using C = DeviceColumn;

}  // namespace

CliUpdateRun::CliUpdateRun(CliSession& session, UpdateRun::JobStarter startJob, Settings settings,
                           UpdateProgressPrinter& printer, std::function<void()> stopJobs)
    : session_(session),
      settings_(std::move(settings)),
      printer_(printer),
      stopJobs_(std::move(stopJobs)) {
  // Each job's end is also noted per device, after the run has written it
  // into the row. A job is known by the address its device had at the start.
  auto observed = [this, startJob = std::move(startJob)](const UpdateRun::JobRequest& request,
                                                         const UpdateRun::JobHandlers& handlers) {
    QString mac;
    const DeviceTable& table = session_.Devices();
    for (int row = 0; row < table.RecordCount(); ++row)
      if (table.TextAt(row, C::IpAddress) == request.remoteHost &&
          devices_.count(table.TextAt(row, C::MAC)))
        mac = table.TextAt(row, C::MAC);
    UpdateRun::JobHandlers mine = handlers;
    mine.onEnd = [this, mac, onEnd = handlers.onEnd](const QString& host, const QString& text,
                                                     int status) {
      onEnd(host, text, status);
      JobEnded(mac);
    };
    startJob(request, mine);
  };
  run_ = std::make_unique<UpdateRun>(session_.Devices(), static_cast<UpdateRunView&>(*this),
                                     std::move(observed));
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
  // A job that could not be started leaves its row marked and never ends.
  for (const auto& [mac, row] : RowsByMac()) {
    if (table.IntegerAt(row, C::Update) == UpdateMarked) JobEnded(mac);
  }

  CliSession::WaitFor(
      [this] {
        Follow();
        return stopRequested_ || Done(RowsByMac());
      },
      -1);
  if (stopRequested_) stopJobs_();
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

void CliUpdateRun::JobEnded(const QString& mac) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->second.ended) return;
  Device& d = it->second;
  d.ended = true;
  d.sinceEnd.start();
  // The run leaves a failed device's row marked for the next run.
  const std::map<QString, int> rows = RowsByMac();
  const auto row = rows.find(mac);
  d.failed =
      row != rows.end() && session_.Devices().IntegerAt(row->second, C::Update) == UpdateMarked;
}

bool CliUpdateRun::Done(const std::map<QString, int>& rows) const {
  for (const auto& [mac, d] : devices_) {
    if (!d.ended) return false;
    if (d.failed) continue;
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
  if (!d.ended) {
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
