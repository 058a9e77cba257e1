// GarbageSender: random datagrams at a high rate to the discovery port, sent
// from inside another network namespace (the devices' LAN), as a broken or
// hostile host there would. Lengths 0 to 2000 bytes; a third carry no tag, a
// third start with "INX_DR" (so their MAC bytes are random) and a third have
// it somewhere inside. Bounded: it stops by itself after the given time.
// Optionally the sending host also takes the HTTP connections that the
// window opens to it and never answers them, until Stop.
//
// Start and Wait on one thread; the sending runs on a thread of its own,
// which alone enters the namespace (a network namespace is per thread).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

class GarbageSender {
 public:
  struct Counts {
    long long sent = 0;
    long long tagged = 0;  // with "INX_DR" somewhere
    long long empty = 0;   // zero bytes long
    long long failed = 0;  // sendto errors (full buffers)
  };
  static constexpr int kMaxLength = 2000;

  ~GarbageSender();

  // `netns`: a name under /var/run/netns; `from`: an address of that
  // namespace. `holdHttp`: listen on `from`:80 and never answer.
  void Start(const QString& netns, const QString& from, bool holdHttp, const QString& to,
             quint16 port, double seconds, int perSecond, unsigned seed);
  bool Sending() const;
  // Ends holding the HTTP connections.
  void Stop();
  Counts Wait();
  // Why nothing was sent; empty when sending went ahead.
  const std::string& Error() const;

 private:
  void Run(const std::string& netns, const std::string& from, bool holdHttp, const std::string& to,
           quint16 port, double seconds, int perSecond, unsigned seed);

  // True when this thread is now in the namespace.
  bool EnterNamespace(const std::string& netns);

  // A listening socket whose connections are never accepted: the kernel
  // completes them and takes the requests, nobody answers.
  int Listen(const std::string& address, quint16 port);

  void Send(const std::string& from, const std::string& to, quint16 port, double seconds,
            int perSecond, unsigned seed);

  std::thread thread_;
  std::atomic<bool> sending_{false};
  std::atomic<bool> stop_{false};
  Counts counts_;
  std::string error_;
};
