// CliOutput: how zefoctl writes its results — the device list as text lines
// with the grid's columns, and the JSON documents (one per run, with
// `schema_version`, `changed` and `failed`; docs/zefoctl.schema.json
// describes them). Composes; decides nothing.
//
// Stateless; any thread, on a table it may read (the UI thread's own).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "history/HistoryCsv.h"

class DeviceTable;

class CliOutput {
 public:
  // Major.minor; within a major version fields are only added.
  static inline const QString kSchemaVersion = QStringLiteral("1.1");

  // A document's common part.
  static QJsonObject Document(const QString& command, bool changed, bool failed);
  // One device row: identity, versions, place, whether the window would
  // mark it and its progress text.
  static QJsonObject DeviceJson(const DeviceTable& table, int row);
  // One run of the update history with its devices' results.
  static QJsonObject RunJson(const RunWithResults& run);
  // The same as text: a line for the run, then one aligned line per device.
  static QString RunLines(const RunWithResults& run);
  // The whole document as one line.
  static QByteArray Compact(const QJsonObject& document);
  // Indented, for standard output.
  static QByteArray Indented(const QJsonObject& document);

  // A header and one line per device, columns as the grid shows them,
  // aligned; "No devices found." for an empty table.
  static QString DeviceLines(const DeviceTable& table);
  // "marked", "started", ... for an UpdateState value.
  static QString UpdateStateName(int state);

  // Columns padded to their widest cell, joined by two blanks.
  static QString AlignedRows(const QList<QStringList>& rows);
};
