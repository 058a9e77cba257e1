// ServiceReport: one run of the update history as a one-page PDF for the
// venue: date and time, computer and user, program version, firmware and its
// SHA-256, target version, a table of the devices (build before and after,
// result) and the run's summary line. A long device list is set smaller so
// that it always fits the page.
//
// Needs a QGuiApplication (fonts); its thread only.
#pragma once

#include <QString>
#include <QVector>

#include "history/HistoryRecords.h"

// Writes the report to `pdfPath`; false with `error` set when the file cannot
// be written.
bool WriteServiceReport(const QString& pdfPath, const RunRecord& run,
                        const QVector<DeviceRecord>& results, QString* error);
