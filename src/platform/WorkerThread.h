// WorkerThread: a background thread with a work method `Execute`, started,
// stopped and joined by its owner. Execute reaches the UI only by posting
// values to a UiMailbox; it never waits for the UI thread.
//
// Owner's thread (the UI thread in the program): construct, SetOnEnded,
// Start, RequestStop, Join, destroy. RequestStop may also come from any other
// thread. Execute and the end callback run on the worker's own thread, at
// background priority (RunAtBackgroundPriority): the UI thread goes first.
//
// Shutdown: RequestStop sets a flag that Execute (and the clients it gives
// `StopRequested` as their abort check) polls; Join waits for the thread.
// The destructor does both, but a subclass whose Execute uses its own members
// must call Stop() in its own destructor, before those members go.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class WorkerThread {
 public:
  WorkerThread();
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs on the worker's thread right after Execute has returned (also when
  // Execute threw); it typically posts the outcome to the UI thread.
  void SetOnEnded(std::function<void()> onEnded);
  void Start();
  void RequestStop();
  // Waits until the thread has ended; returns at once when it never started
  // or was joined already.
  void Join();
  void Stop() {
    RequestStop();
    Join();
  }
  bool StopRequested() const { return stop_; }

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::function<void()> onEnded_;
};
