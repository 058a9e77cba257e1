#include "platform/WorkerThread.h"

#include <QtGlobal>
#include <atomic>
#include <exception>
#include <thread>

#include "platform/UiThreadGate.h"

struct WorkerThread::Impl {
  // Shared with the gate and kept alive by the running thread itself, so a
  // worker outliving the gate object still finds it (closed).
  std::shared_ptr<UiThreadGate::State> gate;
  std::function<void(WorkerThread&)> onTerminate;
  bool freeOnTerminate = false;
  bool started = false;
  std::atomic<bool> working{false};

  static void Run(WorkerThread* self, std::shared_ptr<UiThreadGate::State> gate);
  static void EndOnUiThread(WorkerThread* self);
};

namespace {

void WarnAbout(const char* where, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    qWarning("WorkerThread: %s ended by an exception: %s", where, e.what());
  } catch (...) {
    qWarning("WorkerThread: %s ended by an exception", where);
  }
}

}  // namespace

// The thread's body. After the end notification (or after learning that the
// gate is closed) the object may be gone: only `gate` is used from then on.
void WorkerThread::Impl::Run(WorkerThread* self, std::shared_ptr<UiThreadGate::State> gate) {
  try {
    self->Execute();
  } catch (...) {
    // A failing worker simply ends its work; what the user sees is its last report.
    WarnAbout("Execute", std::current_exception());
  }
  bool notified = false;
  try {
    notified = UiThreadGate::RunOnUiThread(*gate, [self] { EndOnUiThread(self); });
  } catch (...) {
    notified = true;  // the handler ran (and threw); EndOnUiThread already freed
    WarnAbout("the end notification", std::current_exception());
  }
  if (!notified) {
    self->impl_->working = false;
    if (self->impl_->freeOnTerminate) delete self;
  }
  UiThreadGate::WorkerEnded(*gate);
}

void WorkerThread::Impl::EndOnUiThread(WorkerThread* self) {
  Impl& impl = *self->impl_;
  impl.working = false;
  std::exception_ptr error;
  try {
    if (impl.onTerminate) impl.onTerminate(*self);
  } catch (...) {
    error = std::current_exception();
  }
  if (impl.freeOnTerminate) delete self;
  if (error) std::rethrow_exception(error);
}

WorkerThread::WorkerThread(UiThreadGate& gate) : impl_(std::make_unique<Impl>()) {
  impl_->gate = gate.state_;
}

WorkerThread::~WorkerThread() {
  // Destroying a worker while its Execute runs would pull the object from
  // under its own thread; only self-deletion or deletion after the end is valid.
  Q_ASSERT_X(!impl_->working, "~WorkerThread", "destroyed while its work still runs");
}

void WorkerThread::SetOnTerminate(std::function<void(WorkerThread&)> handler) {
  impl_->onTerminate = std::move(handler);
}

void WorkerThread::SetFreeOnTerminate(bool free) {
  impl_->freeOnTerminate = free;
}

void WorkerThread::Start() {
  Q_ASSERT_X(!impl_->started, "WorkerThread::Start", "started twice");
  if (impl_->started) return;
  impl_->started = true;
  impl_->working = true;
  std::shared_ptr<UiThreadGate::State> gate = impl_->gate;
  UiThreadGate::WorkerStarted(*gate);
  try {
    // Detached on purpose: nothing ever joins a worker, so no destructor can
    // block or terminate the process at exit while one is still busy.
    std::thread(&Impl::Run, this, gate).detach();
  } catch (...) {
    impl_->working = false;
    UiThreadGate::WorkerEnded(*gate);
    throw;
  }
}

bool WorkerThread::Synchronize(const std::function<void()>& fn) {
  return UiThreadGate::RunOnUiThread(*impl_->gate, fn);
}

bool WorkerThread::Terminating() const {
  return !UiThreadGate::IsOpen(*impl_->gate);
}
