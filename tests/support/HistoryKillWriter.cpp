// Writes device state changes into an update history until it is killed:
//   history_kill_writer DB_PATH
// Prints "run <id>" once, then "committed <i>" after each change is committed.
// The history kill test kills it with SIGKILL at several points.
#include <QCoreApplication>
#include <cstdio>

#include "history/UpdateHistory.h"
#include "support/HistoryWriteSequence.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  UpdateHistory history(QString::fromLocal8Bit(argv[1]));
  if (!history.Open()) return 1;
  RunInfo info;
  info.started = QDateTime::currentDateTime();
  info.firmwareFile = QStringLiteral("ZEFO_T4_1.4-2105.zefo");
  const auto run = history.BeginRun(info);
  if (!run) return 1;
  std::printf("run %lld\n", static_cast<long long>(*run));
  std::fflush(stdout);
  // Bounded, in case nobody kills it.
  for (int i = 0; i < 100000; ++i) {
    if (!history.RecordDevice(*run, HistoryWriteSequence(i))) return 1;
    std::printf("committed %d\n", i);
    std::fflush(stdout);
  }
  return 0;
}
