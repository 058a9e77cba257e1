// UiThreadGate: the one way worker threads reach the UI thread. A worker's
// call is queued to this object (created on the UI thread, outliving the
// main window) and the worker waits until it has run. Once Close() has been
// called (right after the event loop ends, before the window is destroyed)
// no call runs any more and waiting workers are released.
//
// Create, Close and destroy on the UI thread; RunOnUiThread from any thread.
// The gate's inner state is shared with every WorkerThread made on it, so a
// worker that is still running after the gate object is gone finds it closed.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class UiThreadGate : public QObject {
 public:
  explicit UiThreadGate(QObject* parent = nullptr);
  ~UiThreadGate() override;

  // Runs `fn` on the UI thread and waits until it has run (directly when
  // called on the UI thread). False, without running it, once closed; a
  // worker waiting here is released by Close(). An exception thrown by `fn`
  // is thrown again in the calling thread.
  bool RunOnUiThread(const std::function<void()>& fn);

  bool IsOpen() const;
  void Close();

  // Bookkeeping of running workers, so shutdown can wait a bounded time for
  // them to leave their blocking work.
  void WorkerStarted();
  void WorkerEnded();
  // After Close(): waits up to `timeoutMs` for every worker to end; true when none runs.
  bool WaitForWorkers(int timeoutMs);

 private:
  friend class WorkerThread;
  struct State;
  std::shared_ptr<State> state_;

  // What a worker reaches through its own reference to the shared state.
  static bool RunOnUiThread(State& state, const std::function<void()>& fn);
  static bool IsOpen(const State& state);
  static void WorkerStarted(State& state);
  static void WorkerEnded(State& state);
};
