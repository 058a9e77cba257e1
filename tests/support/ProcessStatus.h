// ProcessStatusKiB: one figure of this process's /proc/self/status in KiB
// ("VmHWM:" the peak resident memory so far, "VmRSS:" the current one), for
// the benchmarks and load runs; -1 where the file or the key is missing
// (not Linux).
#pragma once

#include <QByteArray>
#include <QFile>

inline long ProcessStatusKiB(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
  return -1;
}
