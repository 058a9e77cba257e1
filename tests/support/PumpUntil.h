// Runs the event loop until `done` holds; false when `guardMs` pass first (a
// hang guard for tests, not a timing assertion).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

inline bool PumpUntilOrGuard(const std::function<bool()>& done, int guardMs) {
  QDeadlineTimer guard(guardMs);
  QTimer tick;  // wakes the loop so the guard is seen
  tick.start(5);
  while (!done()) {
    if (guard.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}
