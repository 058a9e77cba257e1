// Benchmark driver: runs the update-server check once, as the program does
// at start-up, against a real server, and prints its figures as one line of
// JSON: the outcome, the time of the whole check and of the firmware
// download (from its "Download <file>" status to the hand-over), and how
// many synchronous progress calls reached the UI thread.
//
//   bench_download_check DOWNLOAD_DIR/ [BASE_URL]
//
// DOWNLOAD_DIR must exist; BASE_URL defaults to the built-in update server.
#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "firmware/LookForUpdates.h"
#include "firmware/ServerCheckView.h"
#include "platform/CurlHttpClient.h"
#include "platform/LocalFileSystem.h"
#include "platform/UiMailbox.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class TimingView : public ServerCheckView {
 public:
  Clock::time_point firmwareStart{};
  Clock::time_point handOver{};
  bool inFirmware = false;
  int progressCalls = 0;
  int firmwareProgressCalls = 0;
  int lastPercent = -1;
  ReleaseInfo release;

  void ShowStatus(const QString& text) override {
    if (text.startsWith(QLatin1String("Download ")) &&
        text != QLatin1String("Download ZEFO Info") && text != QLatin1String("Download Fehler") &&
        text != QLatin1String("Download Fertig")) {
      inFirmware = true;
      firmwareStart = Clock::now();
    }
  }
  void ShowProgress(int percent) override {
    ++progressCalls;
    if (inFirmware) ++firmwareProgressCalls;
    lastPercent = percent;
  }
  void HandOverReleaseInfo(const ReleaseInfo& r) override {
    handOver = Clock::now();
    release = r;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DOWNLOAD_DIR/ [BASE_URL]\n", argv[0]);
    return 2;
  }
  QString dir = QDir::toNativeSeparators(QString::fromLocal8Bit(argv[1]));
  if (!dir.endsWith(QDir::separator())) dir += QDir::separator();
  const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : UpdateServerBaseUrl();

  UiMailbox mailbox;
  LocalFileSystem fileSystem;
  TimingView view;
  auto makeClient = [](std::function<bool()> abortRequested) {
    auto client = std::make_unique<CurlHttpClient>();
    client->SetAbortCheck(std::move(abortRequested));
    return std::unique_ptr<HttpClient>(std::move(client));
  };
  TLookForUpdates check(dir, view, makeClient, fileSystem, mailbox, base);
  check.SetOnEnded([&mailbox] { mailbox.Post([] { QCoreApplication::quit(); }); });
  const Clock::time_point start = Clock::now();
  check.Start();
  app.exec();
  check.Join();

  const qint64 bytes = fileSystem.FileSize(dir + view.release.FileName);
  std::printf(
      "{\"state\": %d, \"file\": \"%s\", \"bytes\": %lld, \"check_s\": %.4f, "
      "\"firmware_s\": %.4f, \"progress_calls\": %d, \"firmware_progress_calls\": %d, "
      "\"last_percent\": %d}\n",
      view.release.State, qPrintable(view.release.FileName), static_cast<long long>(bytes),
      Seconds(start, view.handOver),
      view.inFirmware ? Seconds(view.firmwareStart, view.handOver) : 0.0, view.progressCalls,
      view.firmwareProgressCalls, view.lastPercent);
  return view.release.State == Ready ? 0 : 1;
}
