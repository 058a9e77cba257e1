/*
 * Runs the main window against the simulated fleet and turns the figures into a Markdown table.
 * Run reads the simulator's info for the release and the device count, builds the window on LAN
 * services, waits for the update-server check and then for a row per device, marks only the chosen
 * rows, presses Start Update and pumps until each chosen row is back. The recording tail's
 * sequence number is taken before each phase so that only the simulator events of that phase are
 * read. The stall probe is started again before discovery and before the update, and its
 * PhaseMaxMs is read after each. Problems are collected and the run goes on, except when no
 * firmware arrives.
 */
#include "LoadRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>

#include "lab/FaultLab.h"
#include "support/ProcessStatus.h"
#include "support/PumpUntil.h"

namespace {

// Wall-clock seconds, the same clock as the simulator's event times, so the two can be subtracted.
double Now() {
  return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// Rows are looked up again by MAC each time instead of keeping an index. Returns -1 when no row
// has that MAC.
int RowOf(DeviceTable& t, const QString& mac) {
  for (int i = 0; i < t.RecordCount(); ++i)
    if (t.TextAt(i, DeviceColumn::MAC) == mac) return i;
  return -1;
}

// Every column's text of one row. Taken before and after the update to show that rows outside the
// run did not change.
QStringList RowTexts(DeviceTable& t, int row) {
  QStringList texts;
  for (int c = 0; c < kDeviceColumnCount; ++c) texts << t.TextAt(row, DeviceColumn(c));
  return texts;
}

}  // namespace

LoadFigures LoadRun::Run(int updates) {
  LoadFigures f;
  // VmHWM is the process's peak resident size in KiB. It is read before the window exists so that
  // it can be compared with the figure at the end.
  f.peakKbBefore = ProcessStatusKiB("VmHWM:");
  const QJsonObject info = SimInfo();
  const QJsonObject release = info.value(QStringLiteral("release")).toObject();
  const QString version = Str(release, "version");
  f.devices = info.value(QStringLiteral("devices")).toArray().size();
  RecordingTail tail;
  UiStallProbe probe;
  LanServices lan;
  int ends = 0;
  MainFormServices services = lan.Services();

  // The first probe_received event after this sequence number marks the start of discovery.
  const int seqStart = tail.LastSeq();
  probe.Start();
  auto form = std::make_unique<TMainForm>(services);
  form->Run().AddObserver(
      UpdateRun::Observer{.jobEnded = [&ends](const UpdateRun::DeviceRecord&) { ++ends; }});
  DeviceTable& t = form->Devices();
  // Without firmware there is nothing to update, so the run returns with this one problem.
  if (!PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 30000) ||
      form->StatusLine() != QLatin1String("Server Download ready")) {
    f.problems << QStringLiteral("no firmware from the server: ") + form->StatusLine();
    return f;
  }
  probe.Start();
  const bool found = PumpUntil([&] { return t.RecordCount() >= f.devices; }, 120000);
  // Discovery starts with the first probe, which the simulator saw and timed
  // (same clock); the harness may notice the check's end a little later.
  const QList<QJsonObject> probes = tail.Since(seqStart, QStringLiteral("probe_received"));
  // With no recorded probe, the start is taken as now, so the discovery time comes out as about
  // zero.
  const double discoveryStart =
      probes.isEmpty() ? Now() : probes.first().value(QStringLiteral("t")).toDouble();
  f.discoverySeconds = Now() - discoveryStart;
  f.discoveryStallMs = probe.PhaseMaxMs();
  f.rows = t.RecordCount();
  if (!found) f.problems << QStringLiteral("%1 of %2 rows").arg(f.rows).arg(f.devices);

  // The first `updates` marked rows, marked alone.
  QStringList chosen;
  // Picks the first `updates` rows, in table order, that discovery left marked. With 40 wanted and
  // 55 marked, the last 15 are not chosen.
  for (int i = 0; i < t.RecordCount() && chosen.size() < updates; ++i)
    if (t.IntegerAt(i, DeviceColumn::Update) == UpdateMarked)
      chosen << t.TextAt(i, DeviceColumn::MAC);
  if (chosen.size() < updates)
    f.problems << QStringLiteral("only %1 devices older than the release").arg(chosen.size());
  // As the user does it: "Deselect All", then a click on each chosen row's glyph.
  auto marked = [&] {
    int n = 0;
    for (int i = 0; i < t.RecordCount(); ++i)
      n += t.IntegerAt(i, DeviceColumn::Update) == UpdateMarked;
    return n;
  };
  // One press may mark every row instead of clearing them, so it is pressed a second time if any
  // row is still marked.
  for (int i = 0; i < 2 && marked() > 0; ++i) form->ButtonSelectAllClick();
  int glyphColumn = 0;
  while (DeviceGridModel::Column(glyphColumn).column != DeviceColumn::Update) ++glyphColumn;
  for (const QString& mac : chosen) form->Grid1CellClick(glyphColumn, RowOf(t, mac));
  if (marked() != chosen.size()) f.problems << QStringLiteral("%1 rows marked").arg(marked());
  QHash<QString, QStringList> others;
  for (int i = 0; i < t.RecordCount(); ++i)
    if (!chosen.contains(t.TextAt(i, DeviceColumn::MAC)))
      others.insert(t.TextAt(i, DeviceColumn::MAC), RowTexts(t, i));

  const int seq = tail.LastSeq();
  QElapsedTimer update;
  update.start();
  probe.Start();
  form->ButtonStartUpdateClick();
  // Checked right after the click: every chosen job should already be running, not waiting in a
  // queue.
  if (form->Run().RunningJobCount() != chosen.size())
    f.problems << QStringLiteral("%1 jobs running at once").arg(form->Run().RunningJobCount());
  auto back = [&](const QString& mac) {
    const int row = RowOf(t, mac);
    return row >= 0 && t.TextAt(row, DeviceColumn::Progress) == QLatin1String("Reset OK") &&
           t.IntegerAt(row, DeviceColumn::Update) == UpdateOff &&
           t.TextAt(row, DeviceColumn::BuildInfo) == version;
  };
  // Waits up to 10 minutes. A time-out is not fatal, because the count_if below records how many
  // rows did come back.
  PumpUntil([&] { return std::all_of(chosen.begin(), chosen.end(), back); }, 600000);
  f.updateSeconds = update.elapsed() / 1000.0;
  f.totalSeconds = Now() - discoveryStart;
  f.updateStallMs = probe.PhaseMaxMs();
  f.updated = static_cast<int>(std::count_if(chosen.begin(), chosen.end(), back));
  f.peakKb = ProcessStatusKiB("VmHWM:");

  if (f.updated != chosen.size())
    f.problems
        << QStringLiteral("%1 of %2 back with %3").arg(f.updated).arg(chosen.size()).arg(version);
  if (ends != chosen.size())
    f.problems << QStringLiteral("%1 of %2 jobs ended").arg(ends).arg(chosen.size());
  QSet<QString> stored;
  // Counts only stores whose hash is the release's. The set counts a device once even if it stored
  // the file twice.
  for (const QJsonObject& e : tail.Since(seq, QStringLiteral("file_stored")))
    if (Str(e, "sha256") == Str(release, "sha256")) stored << Str(e, "device");
  if (stored.size() != chosen.size())
    f.problems << QStringLiteral("%1 whole firmware files stored for %2 devices")
                      .arg(stored.size())
                      .arg(chosen.size());
  int changed = 0;
  for (auto it = others.begin(); it != others.end(); ++it) {
    const int row = RowOf(t, it.key());
    // A row that has disappeared also counts as changed.
    changed += row < 0 || RowTexts(t, row) != it.value();
  }
  if (changed > 0) f.problems << QStringLiteral("%1 rows outside the run changed").arg(changed);

  form->close();
  form.reset();
  return f;
}

// Times are shown to one decimal and stalls rounded to whole milliseconds. Memory is KiB divided
// by 1024, so 204800 becomes 200.0 MiB.
QString LoadRun::Report(const LoadFigures& f) {
  QString out;
  out += QStringLiteral("| Load run | Figure |\n|---|---|\n");
  out += QStringLiteral("| devices / rows | %1 / %2 |\n").arg(f.devices).arg(f.rows);
  out += QStringLiteral("| discovery: start to every row | %1 s |\n")
             .arg(f.discoverySeconds, 0, 'f', 1);
  out += QStringLiteral("| updated at once, back with \"Reset OK\" | %1 |\n").arg(f.updated);
  out += QStringLiteral("| update: \"Start Update\" to the last \"Reset OK\" | %1 s |\n")
             .arg(f.updateSeconds, 0, 'f', 1);
  out += QStringLiteral("| total: discovery's start to the last \"Reset OK\" | %1 s |\n")
             .arg(f.totalSeconds, 0, 'f', 1);
  out += QStringLiteral("| longest UI stall, discovery / update | %1 ms / %2 ms |\n")
             .arg(qRound(f.discoveryStallMs))
             .arg(qRound(f.updateStallMs));
  out +=
      QStringLiteral("| peak memory (VmHWM) before the window / at the end | %1 MiB / %2 MiB |\n")
          .arg(f.peakKbBefore / 1024.0, 0, 'f', 1)
          .arg(f.peakKb / 1024.0, 0, 'f', 1);
  out += QStringLiteral("| result | %1 |\n")
             .arg(f.problems.isEmpty()
                      ? QStringLiteral("ok")
                      : QStringLiteral("PROBLEM: ") + f.problems.join(QStringLiteral("; ")));
  return out;
}
