// WorkerThread: a background thread with a work method `Execute`, synchronous
// calls onto the UI thread and an end notification on the UI thread. With
// FreeOnTerminate the object deletes itself after the end notification has
// run (or, once the gate is closed, when its work ends).
//
// Construct, set handlers and Start on the UI thread; Execute runs on the
// worker's own thread; Synchronize is for Execute only.
//
// Shutdown: the thread is detached, never joined. A worker still inside a
// blocking call when the program ends is simply cut off with the process;
// Synchronize returns false for it and its end notification does not run.
// Once the gate is closed a FreeOnTerminate worker is deleted on its own
// thread, so a subclass destructor must not touch UI objects. A worker
// without FreeOnTerminate may only be destroyed once its work has ended
// (after its end notification); an exception escaping Execute ends the work.
#pragma once

#include <functional>
#include <memory>

class UiThreadGate;

class WorkerThread {
 public:
  explicit WorkerThread(UiThreadGate& gate);
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs on the UI thread after Execute has returned; never after the gate closed.
  void SetOnTerminate(std::function<void(WorkerThread&)> handler);
  void SetFreeOnTerminate(bool free);
  void Start();

 protected:
  virtual void Execute() = 0;
  // Runs `fn` on the UI thread and waits; false (not run) once the gate is closed.
  bool Synchronize(const std::function<void()>& fn);
  // True once the program is shutting down: long blocking work should stop.
  bool Terminating() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
