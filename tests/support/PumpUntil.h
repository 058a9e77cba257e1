// The one event-loop pump of tests and tools: runs a real event loop until
// `done` holds or `ms` pass. A real loop, not a sleeping wait, so a harness
// that measures the UI thread's stalls does not cause one itself; `done` is
// looked at every few milliseconds. `ms` is a hang guard, not a timing
// assertion.
//
// UI thread (the thread of the QCoreApplication) only.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

// True when `done` held before `ms` passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
  if (done()) return true;
  QDeadlineTimer guard(ms);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  bool result = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) {
      result = true;
      loop.quit();
    } else if (guard.hasExpired()) {
      loop.quit();
    }
  });
  poll.start();
  loop.exec();
  return result;
}

// Runs the event loop for `ms`.
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}
