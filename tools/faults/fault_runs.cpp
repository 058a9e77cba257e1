// Fault runs and the load run with the real main window in the virtual LAN
// (run.sh starts it there): each fault of the simulated devices and update
// server, and garbage on the discovery port, one after the other; for each
// what the user sees, whether the other devices were unaffected, and the
// longest stall of the UI thread's event loop. Prints one Markdown table.
//
//   fault_runs [--quick] [--skip-long] [--only NAME,...] [--garbage-seconds S]
//              [--garbage-rate N]                           (LAN of faults.json)
//   fault_runs --load [--updates N]                         (LAN of fleet120.json)
//
// --quick: garbage for 2 s, three device faults and one server fault.
// --skip-long: leaves out the installation stall (its time-out is 90 s).
// --only: the runs whose name starts with one of the NAMEs ("server",
// "garbage", "http_hang", ...). Exit code 0 when every run went well, 1 when
// one found a problem, 2 for a wrong option or a LAN that does not suit, 77
// outside a LAN.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>

#include "LoadRun.h"
#include "lab/FaultLab.h"

namespace {

struct Options {
  bool quick = false;
  bool skipLong = false;
  bool load = false;
  int updates = 40;
  double garbageSeconds = 5;
  int garbageRate = 5000;
  QStringList only;
};

// False on an unknown option.
bool Parse(const QStringList& args, Options* o) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--quick"))
      o->quick = true;
    else if (a == QLatin1String("--skip-long"))
      o->skipLong = true;
    else if (a == QLatin1String("--load"))
      o->load = true;
    else if (a == QLatin1String("--updates"))
      o->updates = args.value(++i).toInt();
    else if (a == QLatin1String("--garbage-seconds"))
      o->garbageSeconds = args.value(++i).toDouble();
    else if (a == QLatin1String("--garbage-rate"))
      o->garbageRate = args.value(++i).toInt();
    else if (a == QLatin1String("--only"))
      o->only = args.value(++i).split(QLatin1Char(','));
    else {
      std::fprintf(stderr, "fault_runs: unknown option %s\n", qPrintable(a));
      return false;
    }
  }
  return true;
}

void Progress(const QElapsedTimer& clock, const FaultResult& r) {
  std::fprintf(stderr, "[%4lld s] %s: %s\n", clock.elapsed() / 1000, qPrintable(r.fault),
               r.problems.isEmpty() ? "ok" : qPrintable(r.problems.join(QStringLiteral("; "))));
}

int FaultRuns(const Options& o) {
  FaultLab lab;
  if (const QString why = lab.Unsuitable(); !why.isEmpty()) {
    std::fprintf(stderr, "fault_runs: %s\n", qPrintable(why));
    return 2;
  }
  QElapsedTimer clock;
  clock.start();
  auto wanted = [&](const QString& name) {
    if (o.only.isEmpty()) return true;
    for (const QString& prefix : o.only)
      if (name.startsWith(prefix)) return true;
    return false;
  };
  QList<FaultResult> results;
  auto add = [&](const FaultResult& r) {
    results.append(r);
    Progress(clock, r);
  };

  QList<FaultLab::ServerCase> serverCases;
  for (const FaultLab::ServerCase& c : FaultLab::ServerCases())
    if ((!o.quick || QLatin1String(c.fault) == QLatin1String("cut_mid_download")) &&
        wanted(QLatin1String(c.label)))
      serverCases.append(c);
  if (!serverCases.isEmpty())
    for (const FaultResult& r : lab.ServerFaults(serverCases)) add(r);

  QString why;
  if (!lab.StartWindow(&why)) {
    std::fprintf(stderr, "fault_runs: %s\n", qPrintable(why));
    return 1;
  }
  const double garbageSeconds = o.quick ? 2 : o.garbageSeconds;
  if (wanted(QStringLiteral("garbage"))) add(lab.Garbage(garbageSeconds, o.garbageRate, false));

  // Each a device of its own in faults.json; with --quick the three of the ctest.
  const QStringList discovery =
      o.quick ? QStringList{QStringLiteral("json_malformed"), QStringLiteral("http_hang")}
              : QStringList{QStringLiteral("http_hang"),          QStringLiteral("http_slow"),
                            QStringLiteral("json_malformed"),     QStringLiteral("json_oversized"),
                            QStringLiteral("json_missing_entry"), QStringLiteral("http_500")};
  for (const QString& fault : discovery)
    if (wanted(fault)) add(lab.DiscoveryFault(fault));
  if (!o.quick && wanted(QStringLiteral("json_oversized")))
    add(lab.DiscoveryFault(
        QStringLiteral("json_oversized"),
        QJsonObject{{QStringLiteral("size"), 3000000}, {QStringLiteral("long_values"), true}},
        QStringLiteral("json_oversized, 3 MB (above the 1 MiB limit)")));
  if (!o.quick && wanted(QStringLiteral("duplicate_mac"))) add(lab.DuplicateMac());

  QStringList update = {QStringLiteral("ftp_login_refused")};
  if (!o.quick) {
    update << QStringLiteral("ftp_stall") << QStringLiteral("update_dir_missing");
    if (!o.skipLong) update << QStringLiteral("install_stall");
    update << QStringLiteral("never_returns") << QStringLiteral("returns_with_new_address")
           << QStringLiteral("returns_with_new_position");
  }
  for (const QString& fault : update)
    if (wanted(fault)) add(lab.UpdateFault(fault));

  // Last: queries to a silent sender may keep the pool busy for a while.
  if (!o.quick && wanted(QStringLiteral("garbage")))
    add(lab.Garbage(o.garbageSeconds, o.garbageRate, true));

  std::printf("%s\n", qPrintable(FaultTable(results)));
  int problems = 0;
  for (const FaultResult& r : results) problems += !r.problems.isEmpty();
  std::printf("%lld runs in %.0f s, %d with problems; longest UI stall of the whole run %.0f ms\n",
              static_cast<long long>(results.size()), clock.elapsed() / 1000.0, problems,
              lab.RunMaxStallMs());
  return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!InsideLan()) {
    std::fprintf(stderr,
                 "fault_runs: runs inside tools/lan/run-in-lan.sh (see tools/faults/run.sh)\n");
    return 77;
  }
  Options o;
  if (!Parse(app.arguments(), &o)) return 2;
  if (!o.load) return FaultRuns(o);
  const LoadFigures figures = LoadRun::Run(o.updates);
  std::printf("%s", qPrintable(LoadRun::Report(figures)));
  return figures.problems.isEmpty() ? 0 : 1;
}
