// Benchmark driver for discovery, run inside the virtual LAN by discovery.sh:
// the real main window with its real UDP socket and HTTP queries against the
// simulated fleet, and beside it a plain client that shows what the network
// and the simulator allow.
//
//   bench_discovery [--rounds N] [--hang K] [--idle-ms MS] [--steady-ms MS]
//
// Prints one JSON object per line:
//   window-startup  rows after the update-server check's end started discovery
//   idle            the UI stall probe with discovery off (the machine's own jitter)
//   window          "Refresh" to all rows present, and the longest UI stall meanwhile
//   baseline        probe, then the information POST to every answering device,
//                   32 transfers at a time (libcurl multi, one thread)
//   steady          the UI stall probe with every row present and probes every 2 s
//   memory          peak resident memory (VmHWM) and the current one with every row
// Phase "healthy" first; with --hang K, phase "hang" with K devices that accept
// the information request and never answer (the simulator's http_hang).
//
// The baseline uses libcurl and POSIX sockets directly on purpose: it must not
// share the window's adapters, whose cost is what the comparison shows.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "devices/DeviceDiscovery.h"
#include "lab/LanSupport.h"
#include "support/ProcessStatus.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A 10 ms timer on the UI thread; how much later than due its ticks come is
// how long the event loop was kept from running.
class StallProbe {
 public:
  static constexpr int kIntervalMs = 10;

  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    maxLateMs_ = 0;
    ticks_ = 0;
    last_ = Clock::now();
    timer_.start();
  }
  void Stop() {
    timer_.stop();
    Tick();  // a stall still going on at the end counts too
  }
  double MaxLateMs() const { return maxLateMs_; }
  int Ticks() const { return ticks_; }

 private:
  void Tick() {
    const Clock::time_point now = Clock::now();
    maxLateMs_ = std::max(maxLateMs_, Ms(last_, now) - kIntervalMs);
    last_ = now;
    ++ticks_;
  }

  QTimer timer_;
  Clock::time_point last_;
  double maxLateMs_ = 0;
  int ticks_ = 0;
};

// Runs the event loop for `ms`.
void RunEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// ---- the plain client

struct Transfer {
  std::string body;
};

size_t Collect(char* data, size_t size, size_t count, void* transfer) {
  static_cast<Transfer*>(transfer)->body.append(data, size * count);
  return size * count;
}

struct BaselineResult {
  int answered = 0;   // devices that announced themselves
  int documents = 0;  // information documents received
  double lastMs = 0;  // probe to the last document
};

// Same limits as the window's query runner: 32 at a time, 4 s per request.
constexpr int kParallel = 32;
constexpr long kRequestTimeoutMs = 4000;

CURL* StartTransfer(CURLM* multi, const std::string& ip, std::map<CURL*, Transfer>& transfers) {
  CURL* easy = curl_easy_init();
  const std::string url = "http://" + ip + "/cgi-bin/zefo_webservice.cgi?action=200";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfers[easy]);
  curl_multi_add_handle(multi, easy);
  return easy;
}

int OpenProbeSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kDiscoveryPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// New announcing devices' addresses, in the order their datagrams arrive.
void ReadAnnouncements(int fd, std::set<std::string>& seen, std::vector<std::string>& queue) {
  char buffer[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return;
    if (n <= 28 || !memmem(buffer, n, "INX_DR", 6)) continue;
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    if (seen.insert(ip).second) queue.emplace_back(ip);
  }
}

BaselineResult BaselineRound(int expected, int deadlineMs) {
  BaselineResult result;
  const int fd = OpenProbeSocket();
  if (fd < 0) {
    std::perror("baseline: probe socket");
    return result;
  }
  CURLM* multi = curl_multi_init();
  std::map<CURL*, Transfer> transfers;
  std::set<std::string> seen;
  std::vector<std::string> queue;
  size_t next = 0;

  sockaddr_in broadcast{};
  broadcast.sin_family = AF_INET;
  broadcast.sin_port = htons(kDiscoveryPort);
  broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  const Clock::time_point start = Clock::now();
  sendto(fd, "INX-DC", 6, 0, reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast);

  while (result.documents < expected && Ms(start, Clock::now()) < deadlineMs) {
    curl_waitfd udp{fd, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi, &udp, 1, 20, nullptr);
    ReadAnnouncements(fd, seen, queue);
    while (next < queue.size() && transfers.size() < kParallel)
      StartTransfer(multi, queue[next++], transfers);
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (message->data.result == CURLE_OK && status == 200 && !transfers[easy].body.empty()) {
        ++result.documents;
        result.lastMs = Ms(start, Clock::now());
      }
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      transfers.erase(easy);
    }
  }
  result.answered = static_cast<int>(seen.size());
  for (auto& [easy, transfer] : transfers) {  // the hanging ones
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
  close(fd);
  return result;
}

// ---- the window

struct WindowResult {
  int rows = 0;
  double rowsMs = -1;  // -1: not all rows within the deadline
  double maxStallMs = 0;
  int ticks = 0;
};

// Runs the event loop from `start` until the table holds `expected` rows.
WindowResult WaitForRows(TMainForm& form, StallProbe& stall, int expected, int deadlineMs,
                         const std::function<void()>& start) {
  WindowResult result;
  QEventLoop loop;
  Clock::time_point t0;
  bool started = false;
  auto check = [&] {
    if (!started || result.rowsMs >= 0 || form.Devices().RecordCount() < expected) return;
    result.rowsMs = Ms(t0, Clock::now());
    loop.quit();
  };
  // The grid's refresh shows the rows: a reset when the count changed, a
  // repaint of every cell when the same count came back between two refreshes.
  const QMetaObject::Connection reset =
      QObject::connect(form.Grid1->model(), &QAbstractItemModel::modelReset, check);
  const QMetaObject::Connection repaint =
      QObject::connect(form.Grid1->model(), &QAbstractItemModel::dataChanged, check);
  QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
  stall.Start();
  t0 = Clock::now();
  start();
  started = true;
  check();
  if (result.rowsMs < 0) loop.exec();
  stall.Stop();
  QObject::disconnect(reset);
  QObject::disconnect(repaint);
  result.rows = form.Devices().RecordCount();
  result.maxStallMs = stall.MaxLateMs();
  result.ticks = stall.Ticks();
  return result;
}

void PrintWindow(const char* phase, const char* who, int expected, const WindowResult& r) {
  std::printf(
      "{\"phase\": \"%s\", \"who\": \"%s\", \"expected\": %d, \"rows\": %d, \"rows_ms\": %.1f, "
      "\"max_stall_ms\": %.1f, \"ticks\": %d}\n",
      phase, who, expected, r.rows, r.rowsMs, r.maxStallMs, r.ticks);
  std::fflush(stdout);
}

void PrintStall(const char* phase, const char* who, StallProbe& stall, int ms) {
  stall.Start();
  RunEventLoopFor(ms);
  stall.Stop();
  std::printf(
      "{\"phase\": \"%s\", \"who\": \"%s\", \"ms\": %d, \"max_stall_ms\": %.1f, "
      "\"ticks\": %d}\n",
      phase, who, ms, stall.MaxLateMs(), stall.Ticks());
  std::fflush(stdout);
}

struct Options {
  int rounds = 3;
  int hang = 2;
  int idleMs = 2000;
  int steadyMs = 4500;  // covers two probes of the window's timer
  int deadlineMs = 15000;
};

// Idle stall, then rounds alternating which client goes first, then the
// steady stall with every row present.
void RunPhase(const char* phase, TMainForm& form, LanServices& lan, StallProbe& stall,
              const Options& o, int expected) {
  lan.udp.Close();  // the plain client needs port 9454
  PrintStall(phase, "idle", stall, o.idleMs);
  for (int round = 0; round < o.rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((round + turn) % 2 == 0) {
        lan.udp.Close();
        const BaselineResult b = BaselineRound(expected, o.deadlineMs);
        std::printf(
            "{\"phase\": \"%s\", \"who\": \"baseline\", \"expected\": %d, "
            "\"answered\": %d, \"rows\": %d, \"rows_ms\": %.1f}\n",
            phase, expected, b.answered, b.documents, b.documents >= expected ? b.lastMs : -1.0);
        std::fflush(stdout);
      } else {
        // "Refresh": empty the grid, activate the socket, probe.
        const WindowResult w = WaitForRows(form, stall, expected, o.deadlineMs,
                                           [&] { form.ButtonAktualisierenClick(); });
        PrintWindow(phase, "window", expected, w);
      }
    }
  }
  if (!lan.udp.IsOpen()) {
    WaitForRows(form, stall, expected, o.deadlineMs, [&] { form.ButtonAktualisierenClick(); });
  }
  PrintStall(phase, "steady", stall, o.steadyMs);
}

bool ParseOptions(int argc, char** argv, Options& o) {
  const std::map<std::string, int*> names = {{"--rounds", &o.rounds},
                                             {"--hang", &o.hang},
                                             {"--idle-ms", &o.idleMs},
                                             {"--steady-ms", &o.steadyMs},
                                             {"--deadline-ms", &o.deadlineMs}};
  for (int i = 1; i < argc; i += 2) {
    const auto it = names.find(argv[i]);
    if (it == names.end() || i + 1 >= argc) return false;
    *it->second = std::atoi(argv[i + 1]);
  }
  return true;
}

// Switches http_hang on for `count` devices spread over the fleet; their MACs.
QStringList HangDevices(const QJsonArray& devices, int count) {
  QStringList macs;
  for (int i = 0; i < count; ++i) {
    const int index = (2 * i + 1) * devices.size() / (2 * count);
    const QString mac = devices[index].toObject().value(QStringLiteral("mac")).toString();
    SimControl({{QStringLiteral("cmd"), QStringLiteral("fault")},
                {QStringLiteral("device"), mac},
                {QStringLiteral("fault"), QStringLiteral("http_hang")},
                {QStringLiteral("value"), true}});
    macs << mac;
  }
  return macs;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: %s [--rounds N] [--hang K] [--idle-ms MS] [--steady-ms MS] "
                 "[--deadline-ms MS]\n",
                 argv[0]);
    return 2;
  }
  if (!InsideLan()) {
    std::fprintf(stderr, "bench_discovery: run it inside tools/lan/run-in-lan.sh\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const QJsonArray devices = SimInfo().value(QStringLiteral("devices")).toArray();
  const int fleet = static_cast<int>(devices.size());

  int rc = 0;
  {
    LanServices lan;
    auto form = std::make_unique<TMainForm>(lan.Services());
    form->show();
    StallProbe stall;

    // Start-up as in the program: the check's end starts discovery; the
    // clock starts when the check is seen to have ended (within 1 ms).
    {
      QEventLoop loop;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!form->UpdateCheckThread) loop.quit();
      });
      QTimer::singleShot(60000, &loop, &QEventLoop::quit);
      poll.start(1);
      loop.exec();
    }
    const WindowResult startup = WaitForRows(*form, stall, fleet, 30000, [] {});
    PrintWindow("healthy", "window-startup", fleet, startup);
    if (startup.rowsMs < 0) rc = 1;

    RunPhase("healthy", *form, lan, stall, o, fleet);
    std::printf(
        "{\"phase\": \"healthy\", \"who\": \"memory\", \"rows\": %d, \"vmhwm_kib\": %ld, "
        "\"vmrss_kib\": %ld}\n",
        form->Devices().RecordCount(), ProcessStatusKiB("VmHWM:"), ProcessStatusKiB("VmRSS:"));
    std::fflush(stdout);
    if (o.hang > 0) {
      const QStringList hanging = HangDevices(devices, o.hang);
      std::printf("{\"phase\": \"hang\", \"who\": \"faults\", \"http_hang\": [\"%s\"]}\n",
                  qPrintable(hanging.join(QStringLiteral("\", \""))));
      RunPhase("hang", *form, lan, stall, o, fleet - o.hang);
    }
    lan.udp.Close();
    form.reset();
  }
  curl_global_cleanup();
  return rc;
}
