/*
 * Routes SIGINT and SIGTERM through a non-blocking pipe. The handler counts each signal and writes
 * one byte, and a QSocketNotifier on the read end runs onInterrupt on the creating thread's event
 * loop. A second signal exits at once with code 130. Only Unix builds install anything; elsewhere
 * Interrupted stays false.
 */
#include "platform/InterruptWatch.h"

#include <QSocketNotifier>
#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Written by the signal handler, which may only use async-signal-safe calls.
int g_wakeFd = -1;
std::atomic<int> g_signals{0};  // lock-free, so safe in a handler

#ifdef Q_OS_UNIX
extern "C" void OnSignal(int) {
  if (g_signals.fetch_add(1) > 0) _exit(130);  // a second Ctrl-C: the user wants out now
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_wakeFd, &byte, 1);
}
#endif

}  // namespace

struct InterruptWatch::Impl {
  std::function<void()> onInterrupt;
  int fds[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  bool interrupted = false;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : impl_(std::make_unique<Impl>()) {
  impl_->onInterrupt = std::move(onInterrupt);
#ifdef Q_OS_UNIX
  // If the pipe cannot be made, no handler is installed and signals keep their default action.
  if (::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wakeFd = impl_->fds[1];
  g_signals = 0;
  impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fds[0], QSocketNotifier::Read);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [this] {
    char buffer[16];
    // Drains every pending byte so several signals cause one wakeup; the interrupted flag then
    // lets onInterrupt run at most once.
    while (::read(impl_->fds[0], buffer, sizeof buffer) > 0) {
    }
    if (impl_->interrupted) return;
    impl_->interrupted = true;
    if (impl_->onInterrupt) impl_->onInterrupt();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

InterruptWatch::~InterruptWatch() {
#ifdef Q_OS_UNIX
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  impl_->notifier.reset();
  g_wakeFd = -1;
  for (int fd : impl_->fds)
    if (fd >= 0) ::close(fd);
#endif
}

bool InterruptWatch::Interrupted() const {
  return impl_->interrupted;
}
