/*
 * Gathers a run's starting facts from the firmware path, the environment and the host; the SHA-256
 * stays empty here.
 */
#include "history/RunDescription.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

RunInfo DescribeRun(const QString& firmwarePath, const QString& targetVersion,
                    const QString& adapterAddress, const QString& programVersion) {
  RunInfo run;
  run.started = QDateTime::currentDateTime();
  const QFileInfo file(firmwarePath);
  run.firmwareFile = file.fileName();
  // A missing file records size 0 instead of failing.
  run.firmwareSize = file.exists() ? file.size() : 0;
  run.targetVersion = targetVersion;
  run.adapterAddress = adapterAddress;
  run.computer = QSysInfo::machineHostName();
  // The first non-empty variable wins; if all are empty, the home folder's name stands in as the
  // user.
  for (const char* name : {"USER", "USERNAME", "LOGNAME"}) {
    run.user = qEnvironmentVariable(name);
    if (!run.user.isEmpty()) break;
  }
  if (run.user.isEmpty()) run.user = QDir::home().dirName();
  run.programVersion = programVersion;
  return run;
}
