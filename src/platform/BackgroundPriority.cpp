#include "platform/BackgroundPriority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {

// 10 steps of nice leave a worker about a tenth of its creator's weight: a UI
// thread that wakes up runs at once, yet workers still get the idle CPU.
constexpr int kBackgroundSteps = 10;
constexpr int kLowestNice = 19;

}  // namespace

void RunAtBackgroundPriority() {
#if defined(__linux__)
  // On Linux a nice value belongs to the thread (the kernel's task), not to
  // the whole process; a new thread starts with its creator's. Relative to
  // it, so that a program started with nice is never raised.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return;
  const int lowered = current + kBackgroundSteps;
  setpriority(PRIO_PROCESS, tid, lowered < kLowestNice ? lowered : kLowestNice);
#elif defined(_WIN32)
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
}
