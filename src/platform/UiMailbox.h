// UiMailbox: the one way from a background thread to the UI thread. A worker
// posts a call that holds values (a report, an outcome) and goes on at once;
// the call runs on the UI thread, calls posted by one thread in the order
// they were posted. Nothing ever waits for the UI thread.
//
// Create, Close and destroy on the UI thread; Post from any thread. After
// Close() no call runs, neither one already queued nor one posted later, so a
// window that closes sees no report afterwards. Destruction drops what is
// still queued. Whoever owns a mailbox stops and joins every thread that
// posts to it before destroying it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QEvent;
class QObject;

class UiMailbox {
 public:
  UiMailbox();
  ~UiMailbox();
  UiMailbox(const UiMailbox&) = delete;
  UiMailbox& operator=(const UiMailbox&) = delete;

  void Post(std::function<void()> call);
  void Close();
  bool IsOpen() const { return open_; }

 private:
  class Receiver;
  // Runs queued calls when `event` is one of the mailbox's; false for any
  // other event.
  bool RunCallsFor(const QEvent& event);

  std::unique_ptr<Receiver> receiver_;                          // lives on the UI thread
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // UI thread only
  std::atomic<bool> open_{true};
  // The calls cross here, under a std::mutex, rather than inside Qt's event
  // queue, whose own lock ThreadSanitizer cannot see. One posted event (an
  // empty one) at a time runs the calls in the order of posting, for at most
  // kSliceMs, then posts itself again: thousands of reports queued at once
  // (120 jobs logging in) would otherwise all run in one pass of Qt's event
  // queue, and no timer or repaint could come between them.
  static constexpr int kSliceMs = 4;
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;  // guarded by mutex_
  bool eventPosted_ = false;                 // guarded by mutex_
};
