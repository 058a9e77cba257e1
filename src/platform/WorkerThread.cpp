/*
 * Runs a subclass's Execute on its own std::thread at background priority, then the end callback;
 * Start launches Run, Stop (RequestStop, then Join) ends it, and the destructor stops the thread.
 */
#include "platform/WorkerThread.h"

#include <QtGlobal>
#include <exception>

#include "platform/BackgroundPriority.h"

namespace {

// Call only inside a catch handler: the bare rethrow recovers the exception in flight, so that a
// std::exception's message reaches the log.
void WarnAbout(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    qWarning("WorkerThread: %s ended by an exception: %s", where, e.what());
  } catch (...) {
    qWarning("WorkerThread: %s ended by an exception", where);
  }
}

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
  Stop();
}

void WorkerThread::SetOnEnded(std::function<void()> onEnded) {
  Q_ASSERT_X(!thread_.joinable(), "WorkerThread::SetOnEnded", "set after Start");
  onEnded_ = std::move(onEnded);
}

void WorkerThread::Start() {
  Q_ASSERT_X(!thread_.joinable(), "WorkerThread::Start", "started twice");
  thread_ = std::thread(&WorkerThread::Run, this);
}

void WorkerThread::RequestStop() {
  stop_ = true;
}

void WorkerThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::Run() {
  RunAtBackgroundPriority();
  try {
    Execute();
  } catch (...) {
    // A failing worker simply ends its work; what the user sees is its last report.
    WarnAbout("Execute");
  }
  // This is a try of its own, so a throwing Execute still reaches the callback, and no exception
  // leaves the thread, where it would call std::terminate.
  try {
    if (onEnded_) onEnded_();
  } catch (...) {
    WarnAbout("the end callback");
  }
}
