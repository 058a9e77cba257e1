#include "platform/UiThreadGate.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

// A waiting worker re-checks its call this often even without a wake-up, so
// a lost notification can never keep it waiting for good.
constexpr std::chrono::milliseconds kWaitSlice{100};

// One queued call. `fn` points into the waiting worker's frame and is only
// touched while the worker still waits (Pending -> Running under the lock).
struct Call {
  enum class Phase { Pending, Running, Done, Abandoned };
  Phase phase = Phase::Pending;
  const std::function<void()>* fn = nullptr;
  std::exception_ptr error;
  std::condition_variable ended;  // its own, so one call's end wakes only its worker
};

}  // namespace

struct UiThreadGate::State {
  mutable std::mutex mutex;
  std::condition_variable workerEnded;
  std::set<Call*> waiting;  // calls whose worker waits; Close() wakes them
  bool open = true;
  int workers = 0;
  std::thread::id uiThread;
  QObject* target = nullptr;  // the gate object; only posted to while open

  bool OnUiThread() const { return std::this_thread::get_id() == uiThread; }
  void Run(const std::shared_ptr<Call>& call);
  bool Wait(const std::shared_ptr<Call>& call);
};

// On the UI thread: runs the call unless the gate closed or the worker gave up.
void UiThreadGate::State::Run(const std::shared_ptr<Call>& call) {
  {
    std::lock_guard lock(mutex);
    if (!open || call->phase != Call::Phase::Pending) return;
    call->phase = Call::Phase::Running;
  }
  std::exception_ptr error;
  try {
    (*call->fn)();
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex);
    // Moved, not copied: the worker takes the only reference, so the
    // exception ends its life on the worker's thread and not here.
    call->error = std::move(error);
    call->phase = Call::Phase::Done;
    call->ended.notify_one();
  }
}

// On the worker: waits until the call has run, or gives up once the gate is
// closed and the call has not started (a started call is always waited for,
// since it uses the worker's data).
bool UiThreadGate::State::Wait(const std::shared_ptr<Call>& call) {
  std::unique_lock lock(mutex);
  waiting.insert(call.get());
  while (call->phase != Call::Phase::Done) {
    if (!open && call->phase == Call::Phase::Pending) {
      call->phase = Call::Phase::Abandoned;
      break;
    }
    call->ended.wait_for(lock, kWaitSlice);
  }
  waiting.erase(call.get());
  if (call->phase == Call::Phase::Abandoned) return false;
  // Taken out, so the exception lives on this thread only from now on.
  const std::exception_ptr error = std::exchange(call->error, nullptr);
  lock.unlock();
  if (error) std::rethrow_exception(error);
  return true;
}

UiThreadGate::UiThreadGate(QObject* parent) : QObject(parent), state_(std::make_shared<State>()) {
  state_->uiThread = std::this_thread::get_id();
  state_->target = this;
}

UiThreadGate::~UiThreadGate() {
  Close();
  std::lock_guard lock(state_->mutex);
  state_->target = nullptr;
}

bool UiThreadGate::RunOnUiThread(const std::function<void()>& fn) {
  return RunOnUiThread(*state_, fn);
}

bool UiThreadGate::RunOnUiThread(State& state, const std::function<void()>& fn) {
  if (state.OnUiThread()) {
    if (!IsOpen(state)) return false;
    fn();
    return true;
  }
  auto call = std::make_shared<Call>();
  call->fn = &fn;
  {
    // Posting under the lock: the gate object cannot be destroyed meanwhile,
    // since its destructor closes the gate under the same lock first.
    std::lock_guard lock(state.mutex);
    if (!state.open) return false;
    State* s = &state;
    QMetaObject::invokeMethod(
        state.target, [s, call] { s->Run(call); }, Qt::QueuedConnection);
  }
  return state.Wait(call);
}

bool UiThreadGate::IsOpen() const {
  return IsOpen(*state_);
}

bool UiThreadGate::IsOpen(const State& state) {
  std::lock_guard lock(state.mutex);
  return state.open;
}

void UiThreadGate::Close() {
  std::lock_guard lock(state_->mutex);
  state_->open = false;
  for (Call* call : state_->waiting) call->ended.notify_one();
}

void UiThreadGate::WorkerStarted() {
  WorkerStarted(*state_);
}
void UiThreadGate::WorkerEnded() {
  WorkerEnded(*state_);
}

void UiThreadGate::WorkerStarted(State& state) {
  std::lock_guard lock(state.mutex);
  ++state.workers;
}

void UiThreadGate::WorkerEnded(State& state) {
  {
    std::lock_guard lock(state.mutex);
    --state.workers;
  }
  state.workerEnded.notify_all();
}

bool UiThreadGate::WaitForWorkers(int timeoutMs) {
  std::unique_lock lock(state_->mutex);
  return state_->workerEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return state_->workers <= 0; });
}
