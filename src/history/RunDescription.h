// RunDescription: what the history records about a run when it starts — the
// firmware file (name and size; its SHA-256 comes later, off the UI thread),
// the target version, this computer, its user and the program's version.
// Any thread.
#pragma once

#include "history/HistoryRecords.h"

RunInfo DescribeRun(const QString& firmwarePath, const QString& targetVersion,
                    const QString& adapterAddress, const QString& programVersion);
