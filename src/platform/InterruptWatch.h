// InterruptWatch: turns Ctrl-C (SIGINT) and SIGTERM into a call on the thread
// that created the watch, through its event loop, so a command-line run can
// stop its transfers cleanly instead of being cut off. A second signal while
// the first is being handled ends the process at once (the user insists).
//
// One watch per process. Create, use and destroy on the main thread; the
// handler runs there. Destruction restores the default signal actions.
#pragma once

#include <functional>
#include <memory>

class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
