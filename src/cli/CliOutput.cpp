/*
 * Turns device tables and update-history runs into the text and JSON the command line prints.
 * DeviceLines and RunLines build rows of cells and pass them to AlignedRows, which pads each
 * column to a common width. DeviceJson, RunJson and Document build JSON objects that callers
 * combine into one document. That document is serialised with Indented for standard output, and
 * events with Compact as single lines. The code only reads its inputs.
 */
#include "cli/CliOutput.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"

namespace {

using C = DeviceColumn;

// A column of the text view, paired with the header printed above it.
struct TextColumn {
  C column;
  const char* header;
};
// The grid's compact view, in its order.
constexpr TextColumn kTextColumns[] = {
    {C::Nr, "Nr"},
    {C::Update, "Update"},
    {C::Modell, "Modell"},
    {C::Name, "Name"},
    {C::IpAddress, "IP-Address"},
    {C::MAC, "MAC-Address"},
    {C::SrNr, "Serial Number"},
    {C::BuildInfo, "Build Info"},
    {C::FilterVersion, "Filter-Version"},
    {C::FPGA, "FPGA-Version"},
    {C::Length, "Len"},
    {C::Position, "Pos"},
    {C::Progress, "Update Progress"},
};

}  // namespace

// Every document starts with these four keys, and callers insert the command's own fields after
// them.
QJsonObject CliOutput::Document(const QString& command, bool changed, bool failed) {
  return QJsonObject{{QStringLiteral("schema_version"), kSchemaVersion},
                     {QStringLiteral("command"), command},
                     {QStringLiteral("changed"), changed},
                     {QStringLiteral("failed"), failed}};
}

// Text columns become strings, while Length and Position become integers. outdated is true only
// for UpdateMarked, so a device already started or installing reads false while update_state names
// its stage.
QJsonObject CliOutput::DeviceJson(const DeviceTable& t, int row) {
  auto text = [&](C c) { return t.TextAt(row, c); };
  return QJsonObject{
      {QStringLiteral("mac"), text(C::MAC)},
      {QStringLiteral("ip"), text(C::IpAddress)},
      {QStringLiteral("name"), text(C::Name)},
      {QStringLiteral("model"), text(C::Modell)},
      {QStringLiteral("serial"), text(C::SrNr)},
      {QStringLiteral("build_info"), text(C::BuildInfo)},
      {QStringLiteral("filter_version"), text(C::FilterVersion)},
      {QStringLiteral("fpga_firmware"), text(C::FPGA)},
      {QStringLiteral("sw_firmware"), text(C::SwFw)},
      {QStringLiteral("sv_firmware"), text(C::SvFw)},
      {QStringLiteral("amp_firmware"), text(C::AmpFw)},
      {QStringLiteral("system_length"), t.IntegerAt(row, C::Length)},
      {QStringLiteral("system_position"), t.IntegerAt(row, C::Position)},
      {QStringLiteral("outdated"), t.IntegerAt(row, C::Update) == UpdateMarked},
      {QStringLiteral("update_state"), UpdateStateName(t.IntegerAt(row, C::Update))},
      {QStringLiteral("progress"), text(C::Progress)},
  };
}

// Compact output contains no newlines, so each event fits on one line of standard error.
QByteArray CliOutput::Compact(const QJsonObject& document) {
  return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QByteArray CliOutput::Indented(const QJsonObject& document) {
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Any value not listed in the switch gives unknown rather than failing.
QString CliOutput::UpdateStateName(int state) {
  switch (state) {
    case UpdateOff:
      return QStringLiteral("off");
    case UpdateMarked:
      return QStringLiteral("marked");
    case UpdateStarted:
      return QStringLiteral("started");
    case UpdateInstalling:
      return QStringLiteral("installing");
    case UpdateResetting:
      return QStringLiteral("resetting");
    default:
      return QStringLiteral("unknown");
  }
}

QString CliOutput::DeviceLines(const DeviceTable& t) {
  // An empty table prints only this sentence, with no header.
  if (t.RecordCount() == 0) return QStringLiteral("No devices found.\n");
  QList<QStringList> rows;
  QStringList header;
  for (const TextColumn& c : kTextColumns) header.append(QLatin1String(c.header));
  rows.append(header);
  for (int row = 0; row < t.RecordCount(); ++row) {
    QStringList cells;
    for (const TextColumn& c : kTextColumns) {
      // The Update cell shows - for a device that is off, and the state's name otherwise.
      if (c.column == C::Update) {
        const int state = t.IntegerAt(row, C::Update);
        cells.append(state == UpdateOff ? QStringLiteral("-") : UpdateStateName(state));
      } else if (DeviceTable::Column(c.column).isInteger) {
        cells.append(QString::number(t.IntegerAt(row, c.column)));
      } else {
        cells.append(t.TextAt(row, c.column));
      }
    }
    rows.append(cells);
  }
  return AlignedRows(rows);
}

// Widths are found first over all rows, header included, one per column index, and rows may differ
// in length. Example: the rows {Nr, Name} and {1, Box} give widths 2 and 4, and the lines "Nr
// Name" and "1   Box".
QString CliOutput::AlignedRows(const QList<QStringList>& rows) {
  QList<qsizetype> widths;
  for (const QStringList& row : rows) {
    for (qsizetype i = 0; i < row.size(); ++i) {
      if (i >= widths.size()) widths.append(0);
      widths[i] = qMax(widths[i], row[i].size());
    }
  }
  QString out;
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i) {
      if (i > 0) line += QStringLiteral("  ");
      // The last cell of a row is not padded.
      line += i + 1 < row.size() ? row[i].leftJustified(widths[i]) : row[i];
    }
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    out += line + QLatin1Char('\n');
  }
  return out;
}

namespace {

// Empty text becomes JSON null, so scripts can tell an absent value from a string.
QJsonValue OrNull(const QString& text) {
  return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue TimeOrNull(const QDateTime& time) {
  // UTC, so scripts on other sites compare times without knowing the zone.
  return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODate))
                        : QJsonValue(QJsonValue::Null);
}

}  // namespace

// An empty build_after, firmware_sha256 or target_version becomes null, and so does any invalid
// time. final carries what IsFinalStage says about the device's stage.
QJsonObject CliOutput::RunJson(const RunWithResults& run) {
  const RunRecord& r = run.run;
  QJsonArray devices;
  for (const DeviceRecord& d : run.results) {
    devices.append(QJsonObject{{QStringLiteral("mac"), d.mac},
                               {QStringLiteral("serial"), d.serial},
                               {QStringLiteral("model"), d.model},
                               {QStringLiteral("name"), d.name},
                               {QStringLiteral("ip"), d.address},
                               {QStringLiteral("build_before"), d.buildBefore},
                               {QStringLiteral("build_after"), OrNull(d.buildAfter)},
                               {QStringLiteral("result"), StageName(d.stage)},
                               {QStringLiteral("final"), IsFinalStage(d.stage)},
                               {QStringLiteral("text"), d.text},
                               {QStringLiteral("started"), TimeOrNull(d.started)},
                               {QStringLiteral("last_change"), TimeOrNull(d.at)}});
  }
  return QJsonObject{{QStringLiteral("id"), r.id},
                     {QStringLiteral("started"), TimeOrNull(r.info.started)},
                     {QStringLiteral("ended"), TimeOrNull(r.ended)},
                     {QStringLiteral("interrupted"), r.interrupted},
                     {QStringLiteral("status"), RunStatusText(r)},
                     {QStringLiteral("firmware_file"), r.info.firmwareFile},
                     {QStringLiteral("firmware_size"), r.info.firmwareSize},
                     {QStringLiteral("firmware_sha256"), OrNull(r.info.firmwareSha256)},
                     {QStringLiteral("target_version"), OrNull(r.info.targetVersion)},
                     {QStringLiteral("adapter_address"), r.info.adapterAddress},
                     {QStringLiteral("computer"), r.info.computer},
                     {QStringLiteral("user"), r.info.user},
                     {QStringLiteral("program_version"), r.info.programVersion},
                     {QStringLiteral("devices"), devices}};
}

QString CliOutput::RunLines(const RunWithResults& run) {
  const RunRecord& r = run.run;
  // The first arg fills %1 with the id. The multi-argument arg then fills %2 to %5 in order: start
  // time, firmware file, target version or (unknown), and the run's status.
  QString text =
      QStringLiteral("Run %1  %2  %3 -> %4  %5\n")
          .arg(r.id)
          .arg(HistoryTimeText(r.info.started), r.info.firmwareFile,
               r.info.targetVersion.isEmpty() ? QStringLiteral("(unknown)") : r.info.targetVersion,
               RunStatusText(r));
  QList<QStringList> rows;
  for (const DeviceRecord& d : run.results) {
    // The leading one-blank cell plus the two-blank separator indents each device line by three
    // characters under its run line. simplified keeps a multi-line text on a single row.
    rows.append({QStringLiteral(" "), d.mac, d.name, d.address,
                 (d.buildBefore.isEmpty() ? QStringLiteral("?") : d.buildBefore) +
                     QStringLiteral(" -> ") +
                     (d.buildAfter.isEmpty() ? QStringLiteral("?") : d.buildAfter),
                 StageName(d.stage), d.text.simplified()});
  }
  return text + AlignedRows(rows);
}
