/*
 * Turns history runs into CSV bytes. RunsToCsv writes the byte-order mark and header, then
 * AppendRun emits one line per device result, built by Line from fields escaped by Field. RunToCsv
 * sends a single run down the same path.
 */
#include "history/HistoryCsv.h"

#include <QStringList>

namespace {

// A leading = + - or @ gets an apostrophe before quoting, so -5,x becomes '-5,x and then, because
// of the comma, "'-5,x"; inner quotes are doubled, so say "hi" becomes "say ""hi""".
QString Field(QString text) {
  // Device names, serials and texts come from the devices themselves.
  if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front()))
    text.prepend(QLatin1Char('\''));
  if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
      text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
  }
  return text;
}

QByteArray Line(const QStringList& fields) {
  QStringList quoted;
  for (const QString& f : fields) quoted << Field(f);
  // Every line ends with CR LF, the last one too; fields are joined first, then encoded as UTF-8.
  return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

void AppendRun(QByteArray& csv, const RunRecord& run, const QVector<DeviceRecord>& results) {
  for (const DeviceRecord& d : results) {
    csv += Line({QString::number(run.id), HistoryTimeText(run.info.started), run.info.firmwareFile,
                 run.info.firmwareSha256, run.info.targetVersion, d.mac, d.serial, d.model, d.name,
                 d.address, d.buildBefore, d.buildAfter, StageName(d.stage), d.text,
                 HistoryTimeText(d.started), HistoryTimeText(d.at)});
  }
}

}  // namespace

QByteArray RunToCsv(const RunRecord& run, const QVector<DeviceRecord>& results) {
  return RunsToCsv({{run, results}});
}

QByteArray RunsToCsv(const QVector<RunWithResults>& runs) {
  // UTF-8 byte-order mark, written once before the header.
  QByteArray csv = "\xEF\xBB\xBF";
  csv += Line({"Run", "Run started", "Firmware", "Firmware SHA-256", "Target version", "MAC",
               "Serial", "Model", "Name", "Address", "Build before", "Build after", "Result",
               "Last text", "Device started", "Last change"});
  for (const auto& [run, results] : runs) AppendRun(csv, run, results);
  return csv;
}
