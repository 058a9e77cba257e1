/*
 * Runs one sending thread per Start: the thread enters the namespace, optionally opens the
 * never-answering listener, sends the paced random datagrams, clears `sending_`, then holds the
 * listener until `stop_` is set. Start launches that thread, Wait joins it and hands back the
 * counts, and the destructor does both Stop and Wait, so the thread ends before the object goes.
 * `sending_` and `stop_` are atomics read across the two threads.
 */
#include "lab/GarbageSender.h"

// Stop comes first: a run holding HTTP loops until `stop_`, so joining without it would never
// return.
GarbageSender::~GarbageSender() {
  Stop();
  Wait();
}

void GarbageSender::Start(const QString& netns, const QString& from, bool holdHttp,
                          const QString& to, quint16 port, double seconds, int perSecond,
                          unsigned seed) {
  // Set before the thread exists, so Sending() is already true when Start returns.
  sending_ = true;
  thread_ = std::thread([=, this] {
    Run(netns.toStdString(), from.toStdString(), holdHttp, to.toStdString(), port, seconds,
        perSecond, seed);
  });
}

bool GarbageSender::Sending() const {
  return sending_;
}

void GarbageSender::Stop() {
  stop_ = true;
}

GarbageSender::Counts GarbageSender::Wait() {
  if (thread_.joinable()) thread_.join();
  return counts_;
}

const std::string& GarbageSender::Error() const {
  return error_;
}

void GarbageSender::Run(const std::string& netns, const std::string& from, bool holdHttp,
                        const std::string& to, quint16 port, double seconds, int perSecond,
                        unsigned seed) {
  // Only this thread changes namespace; the caller's thread stays in the PC's. If entering fails,
  // nothing is sent or listened on and the thread simply ends with `error_` set.
  const bool entered = EnterNamespace(netns);
  // Opened before sending, so the host takes the window's HTTP connections while the garbage
  // arrives.
  const int listener = entered && holdHttp ? Listen(from, 80) : -1;
  if (entered) Send(from, to, port, seconds, perSecond, seed);
  // Cleared as soon as the datagrams are done, even while the listener is still held.
  sending_ = false;
  while (listener >= 0 && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (listener >= 0) close(listener);  // the held connections are reset
}

bool GarbageSender::EnterNamespace(const std::string& netns) {
  const int nsFd = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
  if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
    error_ = "cannot enter namespace " + netns + ": " + std::strerror(errno);
    if (nsFd >= 0) close(nsFd);
    return false;
  }
  close(nsFd);
  return true;
}

int GarbageSender::Listen(const std::string& address, quint16 port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  // Bound to `from` alone; the large backlog lets many connections queue without ever being
  // accepted.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(fd, 4096) != 0) {
    error_ = "cannot listen on " + address + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

void GarbageSender::Send(const std::string& from, const std::string& to, quint16 port,
                         double seconds, int perSecond, unsigned seed) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{}, remote{};
  local.sin_family = remote.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  inet_pton(AF_INET, to.c_str(), &remote.sin_addr);
  remote.sin_port = htons(port);
  // Binding to `from` makes the datagrams come from that host of the devices' LAN.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    error_ = "cannot bind " + from + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return;
  }

  // A fixed seed repeats the same sequence of datagrams.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(0, kMaxLength), byte(0, 255), kind(0, 2);
  std::vector<char> datagram(kMaxLength);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= seconds) break;
    // Paced per millisecond: the rate holds without bursts of a whole second.
    const long long due = static_cast<long long>(elapsed * perSecond);
    while (counts_.sent < due) {
      const int n = length(rng);
      for (int i = 0; i < n; ++i) datagram[i] = static_cast<char>(byte(rng));
      const int k = kind(rng);
      // Kind 1 puts the tag at the start, kind 2 at a random offset up to n-6; datagrams shorter
      // than 6 bytes stay untagged whatever the kind.
      if (k > 0 && n >= 6) {
        const int at = k == 1 ? 0 : std::uniform_int_distribution<int>(0, n - 6)(rng);
        std::memcpy(datagram.data() + at, "INX_DR", 6);
        ++counts_.tagged;
      }
      if (n == 0) ++counts_.empty;
      // A failed send still counts as sent, so the pacing never retries it.
      if (sendto(fd, datagram.data(), n, 0, reinterpret_cast<sockaddr*>(&remote), sizeof remote) <
          0)
        ++counts_.failed;
      ++counts_.sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);
}
