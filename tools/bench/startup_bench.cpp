// Benchmark driver: the program's start-up. Prints one line of JSON: the time
// from process start to the first paint of the main window, and the memory
// in use once the window sits idle with ROWS rows in its grid. With --bare it
// measures a plain Qt main window with one label instead: the baseline of
// what Qt itself costs on this machine.
//
//   ZEFO_BENCH_T0_NS=$(date +%s%N) bench_startup [--bare] ROWS
//
// The window gets the test fakes for every service (no socket is opened, no
// request made), so nothing leaves the process; the rows are made up.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/MainForm.h"
#include "devices/UpdateState.h"
#include "fakes/WindowServices.h"
#include "support/ProcessStatus.h"
#include "support/PumpUntil.h"

namespace {

qint64 NowNs() {
  return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

// Notes the first paint of any widget.
class FirstPaint : public QObject {
 public:
  qint64 atNs = -1;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (atNs < 0 && event->type() == QEvent::Paint && watched->isWidgetType()) atNs = NowNs();
    return false;
  }
};

void FillRows(DeviceTable& t, int rows) {
  for (int n = 0; n < rows; ++n) {
    t.Append();
    t.SetInteger(DeviceColumn::Nr, n + 1);
    t.SetText(DeviceColumn::MAC, QStringLiteral("00:1B:2C:01:%1:%2")
                                     .arg(n / 256, 2, 16, QLatin1Char('0'))
                                     .arg(n % 256, 2, 16, QLatin1Char('0')));
    t.SetText(DeviceColumn::IpAddress, QStringLiteral("10.254.1.%1").arg(n + 1));
    t.SetText(DeviceColumn::Name, QStringLiteral("Hall-%1").arg(n + 1, 3, 10, QLatin1Char('0')));
    t.SetText(DeviceColumn::Modell, QStringLiteral("ZEFO T4"));
    t.SetText(DeviceColumn::BuildInfo, QStringLiteral("1.4-2105"));
    t.SetText(DeviceColumn::SrNr, QStringLiteral("30%1").arg(n, 5, 10, QLatin1Char('0')));
    t.SetInteger(DeviceColumn::Update, UpdateOff);
    t.Post();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const qint64 t0 = qEnvironmentVariable("ZEFO_BENCH_T0_NS").toLongLong();
  QApplication app(argc, argv);
  const bool bare = argc > 1 && QByteArray(argv[1]) == "--bare";
  const int rows = QString::fromLocal8Bit(argv[argc - 1]).toInt();
  if (t0 <= 0 || argc < 2) {
    std::fprintf(stderr, "usage: ZEFO_BENCH_T0_NS=$(date +%%s%%N) %s [--bare] ROWS\n", argv[0]);
    return 2;
  }
  FirstPaint paint;
  app.installEventFilter(&paint);

  std::unique_ptr<WindowServices> fakes;
  std::unique_ptr<QMainWindow> window;
  TMainForm* form = nullptr;
  if (bare) {
    window = std::make_unique<QMainWindow>();
    window->setCentralWidget(new QLabel(QStringLiteral("ZEFO Updater")));
    window->resize(885, 543);
  } else {
    fakes = std::make_unique<WindowServices>();
    auto made = std::make_unique<TMainForm>(fakes->Services());
    form = made.get();
    window = std::move(made);
  }
  window->show();
  if (!PumpUntil([&] { return paint.atNs >= 0; }, 30000)) {
    std::fprintf(stderr, "bench_startup: no paint\n");
    return 1;
  }
  if (form) {
    FillRows(form->Devices(), rows);
    form->RefreshGrid();
  }
  // Idle for a while, as the window sits between probes.
  QEventLoop idle;
  QTimer::singleShot(1500, &idle, &QEventLoop::quit);
  idle.exec();
  std::printf(
      "{\"bare\": %s, \"rows\": %d, \"first_paint_ms\": %.1f, \"rss_kib\": %ld, "
      "\"hwm_kib\": %ld}\n",
      bare ? "true" : "false", form ? form->Devices().RecordCount() : 0, (paint.atNs - t0) / 1e6,
      ProcessStatusKiB("VmRSS:"), ProcessStatusKiB("VmHWM:"));
  std::fflush(stdout);
  window.reset();
  return 0;
}
