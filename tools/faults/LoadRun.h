// LoadRun: the window against a large simulated fleet (fleet120.json):
// discovery of every device, then an update run of many devices at once,
// until each of them reads "Reset OK" with the release's build. Measures the
// process's peak memory, the longest UI stall and the times of each phase.
//
// UI thread only; run inside tools/lan/run-in-lan.sh. Owns its window and
// services for the length of Run.
#pragma once

#include <QString>
#include <QStringList>

struct LoadFigures {
  int devices = 0;
  int rows = 0;
  int updated = 0;              // rows back with "Reset OK" and the release's build
  double discoverySeconds = 0;  // discovery's start to a row for every device
  double updateSeconds = 0;     // "Start Update" to the last "Reset OK"
  double totalSeconds = 0;      // discovery's start to the last "Reset OK"
  double discoveryStallMs = 0;
  double updateStallMs = 0;
  qint64 peakKbBefore = 0;  // VmHWM before the window existed
  qint64 peakKb = 0;        // VmHWM at the end
  QStringList problems;
};

class LoadRun {
 public:
  // Updates `updates` of the devices that are older than the release.
  static LoadFigures Run(int updates);
  static QString Report(const LoadFigures& figures);
};
