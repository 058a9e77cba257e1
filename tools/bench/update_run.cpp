// Benchmark driver: one update run of the whole fleet in the real main
// window, as a technician does it, inside the simulated LAN. The window
// starts, fetches the release (cached in CACHE_DIR across runs), finds the
// devices; every row is marked and "Start Update" pressed. Printed as one
// line of JSON: the time until every job has ended and until every row reads
// "Reset OK", the longest late tick of a 10 ms UI timer during the run (how
// long the event loop was kept from running), the reports per job, the UI
// time spent applying reports (the window's JobTransferInfo) and the
// process's CPU time. The run is recorded in an update history, as the
// program records it, in a fresh folder under the temporary directory
// (update_run.sh points TMPDIR at its own folder).
//
//   bench_update_run CACHE_DIR DEVICE_COUNT [LIMIT_SECONDS]
//   bench_update_run --stall-probe STOP_FILE
//
// The run fails (exit 1, every row's state on stderr) when it has not ended
// after LIMIT_SECONDS (default 120; a run takes seconds).
//
// --stall-probe is the baseline of the stall: a bare Qt event loop with the
// same 10 ms timer and nothing else to do, run beside the curl baseline's
// uploads, so the machine's own scheduling delay under that load is seen
// beside the window's. It prints {"max_stall_ms": N} once STOP_FILE exists
// (checked at each tick), or after 10 minutes.
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/MainForm.h"
#include "devices/BatchQueryRunner.h"
#include "devices/UpdateState.h"
#include "history/UpdateHistory.h"
#include "lab/UiStallProbe.h"
#include "platform/Clipboard.h"
#include "platform/Confirmation.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/CurlPostBatch.h"
#include "platform/ErrorDisplay.h"
#include "platform/FileDialog.h"
#include "platform/LocalFileSystem.h"
#include "platform/QtUdpSocket.h"
#include "platform/Shell.h"
#include "platform/SystemAdapterList.h"
#include "platform/UiMailbox.h"
#include "support/PumpUntil.h"
#include "update/SendFtpJobStarter.h"

namespace {

// The cache folder in a place of the benchmark's choosing.
class CacheFileSystem : public LocalFileSystem {
 public:
  explicit CacheFileSystem(QString folder) : folder_(std::move(folder)) {}
  QString RoamingAppDataFolder() const override { return folder_; }

 private:
  QString folder_;
};

// No desktop and no modal boxes: a box would stop the run.
struct Headless : Clipboard, Shell, Confirmation, ErrorDisplay, FileDialog {
  bool Available() const override { return false; }
  void SetText(const QString&) override {}
  void OpenUrl(const QString&) override {}
  bool AskYesNo(const QString&) override { return true; }
  void ShowError(const QString& message) override {
    std::fprintf(stderr, "bench_update_run: error shown: %s\n", qPrintable(message));
  }
  QString ChooseFileToOpen(const QString&) override { return {}; }
};

std::unique_ptr<HttpClient> MakeHttpClient(std::function<bool()> abortRequested) {
  return CurlHttpClient::Create(std::move(abortRequested));
}

std::unique_ptr<FtpClient> MakeFtpClient(std::function<bool()> abortRequested) {
  return CurlFtpClient::Create(std::move(abortRequested));
}

// Runs the event loop (sleeping while it has nothing to do, as the program's
// loop does) until `done` holds, checked every 10 ms, or `ms` pass.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  check.start(10);
  if (!done()) loop.exec();
  return done();
}

int RunStallProbe(const char* stopFile) {
  const QString stop = QString::fromLocal8Bit(stopFile);
  UiStallProbe probe;
  probe.Start();
  PumpUntil([&] { return QFile::exists(stop); }, 600000);
  std::printf("{\"max_stall_ms\": %lld}\n", qint64(probe.PhaseMaxMs()));
  return 0;
}

struct JobCounts {
  int reports = 0;
  int uploadReports = 0;
  QString lastText;  // of the last report
  int lastStatus = -1;
  bool ended = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--stall-probe") == 0) {
    QCoreApplication app(argc, argv);
    return RunStallProbe(argv[2]);
  }
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CACHE_DIR DEVICE_COUNT [LIMIT_SECONDS]\n", argv[0]);
    return 2;
  }
  const int deviceCount = QString::fromLocal8Bit(argv[2]).toInt();
  const int limitMs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() * 1000 : 120000;

  CacheFileSystem fileSystem(QString::fromLocal8Bit(argv[1]));
  Headless desktop;
  SystemAdapterList adapters;
  QtUdpSocket discoverySocket;
  BatchQueryRunner queries(std::make_unique<CurlPostBatch>(BatchQueryRunner::kMaxParallelQueries));
  const UpdateRun::JobStarter startJob =
      SendFtpJobStarter(SendFtpServices{fileSystem, &MakeFtpClient, &MakeHttpClient});

  // The update history, as the program keeps it: one transaction per device
  // step, written on the UI thread, so its cost is measured too.
  QTemporaryDir historyDir;
  UpdateHistory history(historyDir.filePath(QStringLiteral("history.sqlite")));
  if (!historyDir.isValid() || !history.Open()) {
    std::fprintf(stderr, "bench_update_run: cannot open a history in %s\n",
                 qPrintable(QDir::tempPath()));
    return 1;
  }

  QHash<QString, JobCounts> counts;  // by MAC; UI thread only
  int jobsEnded = 0;
  qint64 handlerNs = 0;  // UI time applying reports, all jobs
  // Reports cross to the UI thread as the run's own do (posted values), and
  // are counted and timed there while the window applies them.
  UiMailbox reportMailbox;
  TMainForm* window = nullptr;
  const UpdateRun::JobStarter countingStart = [&](const UpdateRun::JobRequest& request,
                                                  const UpdateRun::JobHandlers& run) {
    UpdateRun::JobHandlers h = run;
    h.onReport = [&, mac = request.mac](const QString& text, int status) {
      reportMailbox.Post([&, mac, text, status] {
        JobCounts& c = counts[mac];
        ++c.reports;
        if (text.startsWith(QLatin1String("Upload "))) ++c.uploadReports;
        c.lastText = text.trimmed();
        c.lastStatus = status;
        QElapsedTimer handler;
        handler.start();
        window->JobTransferInfo(mac, text, status);
        handlerNs += handler.nsecsElapsed();
      });
    };
    // The end crosses by the same mailbox, so it is applied after the job's
    // reports, as the run's own mailbox would apply it.
    h.onEnd = [&reportMailbox, onEnd = run.onEnd](const JobOutcome& outcome) {
      reportMailbox.Post([onEnd, outcome] { onEnd(outcome); });
    };
    counts[request.mac];  // listed even before its first report
    return startJob(request, h);
  };

  auto form = std::make_unique<TMainForm>(MainFormServices{.fileSystem = fileSystem,
                                                           .clipboard = desktop,
                                                           .shell = desktop,
                                                           .confirmation = desktop,
                                                           .errors = desktop,
                                                           .adapters = adapters,
                                                           .discoverySocket = discoverySocket,
                                                           .queries = queries,
                                                           .fileDialog = desktop,
                                                           .makeHttpClient = &MakeHttpClient,
                                                           .startJob = countingStart,
                                                           .history = &history});
  window = form.get();
  form->Run().AddObserver(
      UpdateRun::Observer{.jobEnded = [&](const UpdateRun::DeviceRecord& record) {
        counts[record.mac].ended = true;
        ++jobsEnded;
      }});
  form->show();
  DeviceTable& table = form->Devices();
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "bench_update_run: %s (status line \"%s\", %d rows, %d jobs ended)\n",
                 what, qPrintable(form->StatusLine()), table.RecordCount(), jobsEnded);
    for (int i = 0; i < table.RecordCount(); ++i)
      std::fprintf(stderr, "  %s state %d \"%s\"\n",
                   qPrintable(table.TextAt(i, DeviceColumn::IpAddress)),
                   table.IntegerAt(i, DeviceColumn::Update),
                   qPrintable(table.TextAt(i, DeviceColumn::Progress).trimmed()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      if (!it->ended)
        std::fprintf(stderr, "  job for %s not ended; last report \"%s\" state %d\n",
                     qPrintable(it.key()), qPrintable(it->lastText), it->lastStatus);
    reportMailbox.Close();
    form.reset();
    return 1;
  };
  if (!WaitFor([&] { return form->UpdateCheckThread == nullptr; }, 300000))
    return fail("update-server check did not end");
  if (form->FirmwarePath.isEmpty() || !form->ButtonStartUpdate->isVisible())
    return fail("no firmware from the update server");
  if (!WaitFor([&] { return table.RecordCount() == deviceCount; }, 30000))
    return fail("not every device was found");
  auto rowsWith = [&](int state) {
    int n = 0;
    for (int i = 0; i < table.RecordCount(); ++i)
      n += table.IntegerAt(i, DeviceColumn::Update) == state;
    return n;
  };
  // Devices already at the release are marked by hand, as a technician would.
  for (int attempt = 0; attempt < 2 && rowsWith(UpdateMarked) != deviceCount; ++attempt)
    form->ButtonSelectAllClick();
  if (rowsWith(UpdateMarked) != deviceCount) return fail("could not mark every row");

  auto allResetOk = [&] {
    for (int i = 0; i < table.RecordCount(); ++i)
      if (table.IntegerAt(i, DeviceColumn::Update) != UpdateOff ||
          table.TextAt(i, DeviceColumn::Progress) != QLatin1String("Reset OK"))
        return false;
    return jobsEnded == deviceCount;
  };

  // Each tick notes how much later than 10 ms after the previous one it came,
  // and the moments the run reaches its two ends.
  QElapsedTimer run;
  qint64 lastTick = 0, maxLateMs = 0, maxLateAtMs = 0, jobsEndedMs = -1, resetOkMs = -1;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = run.elapsed();
    if (now - lastTick - 10 > maxLateMs) {
      maxLateMs = now - lastTick - 10;
      maxLateAtMs = lastTick;
    }
    lastTick = now;
    if (jobsEndedMs < 0 && jobsEnded == deviceCount) jobsEndedMs = now;
    if (resetOkMs < 0 && allResetOk()) resetOkMs = now;
  });

  auto cpuSeconds = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double cpuBefore = cpuSeconds();
  run.start();
  ticker.start();
  QElapsedTimer click;
  click.start();
  form->ButtonStartUpdateClick();
  const qint64 clickUs = click.nsecsElapsed() / 1000;
  const bool done = WaitFor([&] { return resetOkMs >= 0; }, limitMs);
  ticker.stop();
  const double cpuRun = cpuSeconds() - cpuBefore;
  if (!done) return fail("not every row read \"Reset OK\"");

  int minUpload = INT_MAX, maxUpload = 0, maxReports = 0;
  for (const JobCounts& c : counts) {
    minUpload = std::min(minUpload, c.uploadReports);
    maxUpload = std::max(maxUpload, c.uploadReports);
    maxReports = std::max(maxReports, c.reports);
  }
  std::printf(
      "{\"devices\": %d, \"jobs\": %lld, \"jobs_ended_s\": %.3f, \"reset_ok_s\": %.3f, "
      "\"max_ui_stall_ms\": %lld, \"upload_reports_min\": %d, \"upload_reports_max\": %d, "
      "\"reports_per_job_max\": %d, \"report_handler_ms\": %.1f, \"start_click_ms\": %.1f, "
      "\"cpu_s\": %.3f}\n",
      deviceCount, static_cast<long long>(counts.size()), jobsEndedMs / 1000.0, resetOkMs / 1000.0,
      static_cast<long long>(maxLateMs), minUpload, maxUpload, maxReports, handlerNs / 1e6,
      clickUs / 1000.0, cpuRun);
  std::fflush(stdout);
  // The script keeps only the summary; this line tells where a stall came from.
  std::fprintf(stderr,
               "bench_update_run: longest stall %lld ms (from %.3f s after the click; the last "
               "job ended at %.3f s), Start Update click %.1f ms, applying reports %.1f ms\n",
               static_cast<long long>(maxLateMs), maxLateAtMs / 1000.0, jobsEndedMs / 1000.0,
               clickUs / 1000.0, handlerNs / 1e6);
  reportMailbox.Close();
  form.reset();
  return 0;
}
