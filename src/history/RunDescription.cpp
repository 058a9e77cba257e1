#include "history/RunDescription.h"

#include <QFileInfo>
#include <QSysInfo>

RunInfo DescribeRun(const QString& firmwarePath, const QString& targetVersion,
                    const QString& adapterAddress, const QString& programVersion) {
  RunInfo run;
  run.started = QDateTime::currentDateTime();
  const QFileInfo file(firmwarePath);
  run.firmwareFile = file.fileName();
  run.firmwareSize = file.exists() ? file.size() : 0;
  run.targetVersion = targetVersion;
  run.adapterAddress = adapterAddress;
  run.computer = QSysInfo::machineHostName();
  run.user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
  run.programVersion = programVersion;
  return run;
}
