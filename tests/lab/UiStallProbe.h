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

  UiStallProbe();

  // Starts measuring, or starts a new phase while measuring.
  void Start();
  // True when it was measuring.
  bool Pause();
  void Resume();
  // The longest stall of the phase so far.
  double PhaseMaxMs();
  double RunMaxMs() const;

 private:
  void Tick();

  QTimer timer_;
  QElapsedTimer clock_;
  double phaseMaxMs_ = 0;
  double runMaxMs_ = 0;
};

// Pauses the probe for the life of a blocking harness call.
class StallProbePause {
 public:
  explicit StallProbePause(UiStallProbe& probe);
  ~StallProbePause();
  StallProbePause(const StallProbePause&) = delete;
  StallProbePause& operator=(const StallProbePause&) = delete;

 private:
  UiStallProbe& probe_;
  bool wasMeasuring_;
};
