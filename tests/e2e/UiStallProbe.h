// UiStallProbe: how long the UI thread's event loop was kept from running,
// seen by a 10 ms timer whose ticks come late by that much. It keeps the
// longest stall of the current phase and of the whole run.
//
// UI thread only. The harness pauses it around its own blocking calls (the
// simulator's control channel), so their time is not counted.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

class UiStallProbe {
 public:
  static constexpr int kIntervalMs = 10;

  UiStallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }

  // Starts measuring, or starts a new phase while measuring.
  void Start() {
    phaseMaxMs_ = 0;
    if (!timer_.isActive()) Resume();
  }
  // True when it was measuring.
  bool Pause() {
    if (!timer_.isActive()) return false;
    Tick();  // a stall still going on counts too
    timer_.stop();
    return true;
  }
  void Resume() {
    clock_.start();
    timer_.start();
  }
  // The longest stall of the phase so far.
  double PhaseMaxMs() {
    if (timer_.isActive()) Tick();
    return phaseMaxMs_;
  }
  double RunMaxMs() const { return runMaxMs_; }

 private:
  void Tick() {
    const double late = clock_.nsecsElapsed() / 1e6 - kIntervalMs;
    clock_.restart();
    phaseMaxMs_ = std::max(phaseMaxMs_, late);
    runMaxMs_ = std::max(runMaxMs_, late);
  }

  QTimer timer_;
  QElapsedTimer clock_;
  double phaseMaxMs_ = 0;
  double runMaxMs_ = 0;
};

// Pauses the probe for the life of a blocking harness call.
class StallProbePause {
 public:
  explicit StallProbePause(UiStallProbe& probe) : probe_(probe), wasMeasuring_(probe.Pause()) {}
  ~StallProbePause() {
    if (wasMeasuring_) probe_.Resume();
  }
  StallProbePause(const StallProbePause&) = delete;
  StallProbePause& operator=(const StallProbePause&) = delete;

 private:
  UiStallProbe& probe_;
  bool wasMeasuring_;
};
