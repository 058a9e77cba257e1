// HistoryCsv: one run (or several) of the update history as CSV (RFC 4180: comma, CR LF,
// quotes doubled, UTF-8 with a byte-order mark so spreadsheets read it as
// such), one line per device after a header line. Texts that come from
// devices and would start a spreadsheet formula get a leading "'".
// Pure function; any thread.
#pragma once

#include <QByteArray>
#include <QVector>

#include "history/HistoryRecords.h"

QByteArray RunToCsv(const RunRecord& run, const QVector<DeviceRecord>& results);

// One run with its device results.
struct RunWithResults {
  RunRecord run;
  QVector<DeviceRecord> results;
};
// Several runs in one file: one header line, then each run's lines in the
// given order (every line names its run).
QByteArray RunsToCsv(const QVector<RunWithResults>& runs);
