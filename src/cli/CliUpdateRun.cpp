/*
 * Drives one update run over the session's DeviceTable and turns it into per-device results. Run
 * marks exactly the chosen rows, starts the UpdateRun, then runs the event loop while a 2 s timer
 * ticks VerifiedRuns and Follow copies each row's progress text and update state to the printer.
 * VerifiedRuns reports each device's verification through OnDecided into `devices_`. The wait ends
 * when every device is decided and no verification is still running, or when a stop is requested.
 * ResultOf then maps each outcome to a Result in the caller's order.
 */
#include "cli/CliUpdateRun.h"

#include "cli/CliSession.h"
#include "cli/UpdateProgressPrinter.h"
#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"
#include "history/RunDescription.h"

#include <QTimer>
#include <chrono>

namespace {

using C = DeviceColumn;
constexpr int kTickMs = 2000;

}  // namespace

CliUpdateRun::CliUpdateRun(CliSession& session, UpdateRun::JobStarter startJob, Settings settings,
                           UpdateHistory* history, UpdateProgressPrinter& printer, Sinks sinks)
    : session_(session), settings_(std::move(settings)), printer_(printer) {
  // The clock, sinks and deadline the verification uses; `history` may be null, and the empty slot
  // is left at its default.
  RunFollowUp::Services services{
      session_.Devices(),
      history,
      [] {
        using namespace std::chrono;
        // A steady clock, so a change of the wall clock cannot move verification deadlines.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
      },
      {},
      std::move(sinks.summary),
      std::move(sinks.problem),
      settings_.verificationDeadlineMs};
  verified_ = std::make_unique<VerifiedRuns>(std::move(services));
  // Decisions for MACs outside this run are ignored; a decided device keeps its outcome for
  // ResultOf.
  verified_->OnDecided([this](const QString& mac, const VerificationResult& result) {
    auto it = devices_.find(mac);
    if (it == devices_.end()) return;
    it->second.decided = true;
    it->second.outcome = result.outcome;
  });
  run_ = std::make_unique<UpdateRun>(session_.Devices(), static_cast<UpdateRunView&>(*this),
                                     std::move(startJob));
  verified_->Follow(
      *run_, session_.Discovery(),
      [this] {
        // Evaluated when VerifiedRuns asks for it, so it reflects the settings at that moment.
        return DescribeRun(settings_.firmwarePath, settings_.targetVersion,
                           settings_.adapterAddress, QStringLiteral(ZEFO_VERSION));
      },
      [this] { return settings_.firmwarePath; });
}

CliUpdateRun::~CliUpdateRun() {
  // The discovery outlives this run; its query outcomes must not reach it.
  session_.Discovery().SetQueryObserver({});
  run_.reset();
}

// The names written to output; a value outside the enum gives an empty string.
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

QString CliUpdateRun::VerificationName(VerificationOutcome outcome) {
  switch (outcome) {
    case VerificationOutcome::Pending:
      return QStringLiteral("pending");
    case VerificationOutcome::Verified:
      return QStringLiteral("verified");
    case VerificationOutcome::VersionUnchanged:
      return QStringLiteral("version_unchanged");
    case VerificationOutcome::StillOld:
      return QStringLiteral("still_old");
    case VerificationOutcome::NoAnswer:
      return QStringLiteral("no_answer");
    case VerificationOutcome::JobFailed:
      return QStringLiteral("job_failed");
  }
  return {};
}

// Rows are looked up again on every call because storing a mark or a job's progress may re-sort
// the table. A MAC no longer in the table is absent from the map.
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
    // A row already at the wanted mark is not edited, and a row whose state is above UpdateMarked
    // is left as it is.
    if (table.AsInteger(C::Update) == want || table.AsInteger(C::Update) > UpdateMarked) continue;
    table.Edit();
    table.SetInteger(C::Update, want);
    table.Post();
  }

  QList<UpdateProgressPrinter::Device> shown;
  for (const auto& [mac, row] : RowsByMac())
    shown.append({mac, table.TextAt(row, C::Name), table.TextAt(row, C::IpAddress)});
  printer_.Start(shown);

  // From here on, only MACs with a record in the run got a job.
  run_->ButtonStartUpdateClick();
  // A job that could not be started has no record and is not verified; its
  // row reads why.
  for (auto& [mac, d] : devices_) {
    if (run_->Records().count(mac)) continue;
    d.decided = true;
    d.outcome = VerificationOutcome::JobFailed;
  }

  // The window's 2 s timer: re-queries and deadlines of the verification.
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [this] { verified_->Tick(); });
  tick.start(kTickMs);
  // Follow runs before the check on every wake, so each change is printed before the run can end.
  CliSession::WaitFor(
      [this] {
        Follow();
        return stopRequested_ || Done();
      },
      -1);
  tick.stop();
  // Ctrl-C: every job stops its transfer and is joined; what ended before
  // keeps its result, the rest counts as stopped.
  if (stopRequested_) run_->Shutdown();
  // Picks up the rows' final texts, including those written by Shutdown.
  Follow();

  QList<DeviceResult> results;
  const std::map<QString, int> rows = RowsByMac();
  // Results follow the order the caller gave, not the table order.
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
    // Only changes are printed, so a row that stays the same across many ticks produces one line.
    if (text == d.text && state == d.state) continue;
    d.text = text;
    d.state = state;
    printer_.Report(mac, text, state);
  }
}

// Both conditions are needed: all devices can be decided while VerifiedRuns is still working.
bool CliUpdateRun::Done() const {
  for (const auto& [mac, d] : devices_) {
    if (!d.decided) return false;
  }
  // The last result also ends the run in the history.
  return !verified_->Verifying();
}

CliUpdateRun::DeviceResult CliUpdateRun::ResultOf(const QString& mac,
                                                  const std::map<QString, int>& rows) const {
  DeviceResult r;
  r.mac = mac;
  const Device& d = devices_.at(mac);
  const auto row = rows.find(mac);
  // A device that has left the table gets an empty text.
  if (row != rows.end()) r.text = session_.Devices().TextAt(row->second, C::Progress);
  // An undecided device counts as Pending, which becomes Stopped. For example, Verified or
  // VersionUnchanged gives "updated", StillOld or JobFailed gives "failed", and NoAnswer gives
  // "not_back".
  r.verification = d.decided ? d.outcome : VerificationOutcome::Pending;
  switch (r.verification) {
    case VerificationOutcome::Verified:
    case VerificationOutcome::VersionUnchanged:
      r.result = Result::Updated;
      break;
    case VerificationOutcome::StillOld:
    case VerificationOutcome::JobFailed:
      r.result = Result::Failed;
      break;
    case VerificationOutcome::NoAnswer:
      r.result = Result::NotBack;
      break;
    case VerificationOutcome::Pending:
      r.result = Result::Stopped;
      break;
  }
  return r;
}
