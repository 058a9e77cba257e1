/*
 * Each tick records the time since the previous tick minus the interval; Pause takes one last tick
 * and stops the timer, and Resume restarts the clock so paused time never counts as lateness.
 */
#include "lab/UiStallProbe.h"

UiStallProbe::UiStallProbe() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

void UiStallProbe::Start() {
  phaseMaxMs_ = 0;
  if (!timer_.isActive()) Resume();
}

bool UiStallProbe::Pause() {
  if (!timer_.isActive()) return false;
  Tick();  // a stall still going on counts too
  timer_.stop();
  return true;
}

void UiStallProbe::Resume() {
  clock_.start();
  timer_.start();
}

double UiStallProbe::PhaseMaxMs() {
  if (timer_.isActive()) Tick();
  return phaseMaxMs_;
}

double UiStallProbe::RunMaxMs() const {
  return runMaxMs_;
}

void UiStallProbe::Tick() {
  // A tick 35 ms after the last is 25 ms late; early ticks give negative values that never raise
  // either maximum above 0.
  const double late = clock_.nsecsElapsed() / 1e6 - kIntervalMs;
  clock_.restart();
  phaseMaxMs_ = std::max(phaseMaxMs_, late);
  runMaxMs_ = std::max(runMaxMs_, late);
}

StallProbePause::StallProbePause(UiStallProbe& probe)
    : probe_(probe), wasMeasuring_(probe.Pause()) {}

StallProbePause::~StallProbePause() {
  if (wasMeasuring_) probe_.Resume();
}
