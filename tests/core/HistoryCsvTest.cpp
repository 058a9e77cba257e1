// A run exported as CSV and read back with an RFC 4180 reader gives every
// device's fields unchanged, also names with commas, quotes and line breaks;
// a device text that would start a spreadsheet formula comes back defused.
#include <QStringList>

#include <gtest/gtest.h>

#include "history/HistoryCsv.h"

namespace {

// A minimal RFC 4180 reader. After the UTF-8 byte order mark, commas split fields and a quote
// switches quoted mode, where a doubled quote is one literal quote. CR LF ends a row only outside
// quotes, so "Two\r\nlines" reads back as one field. A lone CR or LF outside quotes stays in the
// field.
QVector<QStringList> ReadCsv(const QByteArray& bytes) {
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QString text = QString::fromUtf8(bytes.mid(3));
  QVector<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      row << field;
      field.clear();
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      row << field;
      rows << row;
      row.clear();
      field.clear();
      ++i;
    } else {
      field += c;
    }
  }
  // The export must end every row with CR LF, so nothing may be pending after the last character.
  EXPECT_TRUE(field.isEmpty() && row.isEmpty()) << "ends with CR LF";
  return rows;
}

TEST(HistoryCsvTest, ExportedRunReadsBack) {
  RunRecord run;
  run.id = 42;
  run.info.started = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 5));
  run.info.firmwareFile = QStringLiteral("ZEFO_T4_1.4-2105.zefo");
  run.info.firmwareSha256 = QStringLiteral("0f").repeated(32);
  run.info.targetVersion = QStringLiteral("1.4-2105");

  const struct {
    const char* name;
    DeviceStage stage;
    const char* text;
    const char* nameReadBack;
  } devices[] = {
      {"FOH Left", DeviceStage::Verified, "Reset OK", "FOH Left"},
      {"Delay, \"Balcony\"", DeviceStage::Failed, "ERROR! Still 1.3-2105 after restart",
       "Delay, \"Balcony\""},
      {"Two\r\nlines", DeviceStage::NotBack, "ERROR! No answer after restart", "Two\r\nlines"},
      {"=HYPERLINK(\"x\")", DeviceStage::Unchanged, "restarted, version unchanged",
       "'=HYPERLINK(\"x\")"},
      {"Bühne Süd", DeviceStage::Restarting, "Done! Resetting, please wait!", "Bühne Süd"},
  };
  QVector<DeviceRecord> results;
  // Each device gets a distinct MAC suffix, serial and address from its index; only the Verified
  // device has a build after the run.
  for (int i = 0; i < int(std::size(devices)); ++i) {
    DeviceRecord d;
    d.mac = QStringLiteral("00:1B:2C:3D:4E:%1").arg(i, 2, 10, QLatin1Char('0'));
    d.serial = QStringLiteral("3012345%1").arg(i);
    d.model = QStringLiteral("ZEFO T4");
    d.name = QString::fromUtf8(devices[i].name);
    d.address = QStringLiteral("10.254.1.%1").arg(i + 1);
    d.buildBefore = QStringLiteral("1.3-2105");
    d.buildAfter = devices[i].stage == DeviceStage::Verified ? QStringLiteral("1.4-2105") : "";
    d.stage = devices[i].stage;
    d.text = QString::fromUtf8(devices[i].text);
    d.started = run.info.started.addSecs(1);
    d.at = run.info.started.addSecs(100 + i);
    results << d;
  }

  const QVector<QStringList> rows = ReadCsv(RunToCsv(run, results));
  ASSERT_EQ(rows.size(), int(std::size(devices)) + 1);
  const QStringList header = rows.front();
  // There are 16 columns; fields are looked up by header name, so the test does not fix their
  // order.
  ASSERT_EQ(header.size(), 16);
  for (int i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(devices[i].name);
    const QStringList& row = rows[i + 1];
    ASSERT_EQ(row.size(), header.size());
    const auto at = [&](const char* column) { return row.at(header.indexOf(column)); };
    EXPECT_EQ(at("Run"), QStringLiteral("42"));
    // The start time is written as two-digit day and month, a four-digit year, then hours, minutes
    // and seconds, each with leading zeros.
    EXPECT_EQ(at("Run started"), QStringLiteral("12.12.2026 09:30:05"));
    EXPECT_EQ(at("Firmware SHA-256"), run.info.firmwareSha256);
    EXPECT_EQ(at("Target version"), QStringLiteral("1.4-2105"));
    EXPECT_EQ(at("MAC"), results[i].mac);
    // Names read back unchanged, except the one starting with "=", which the export prefixes with
    // an apostrophe so spreadsheets show it as text.
    EXPECT_EQ(at("Name"), QString::fromUtf8(devices[i].nameReadBack));
    EXPECT_EQ(at("Build before"), QStringLiteral("1.3-2105"));
    EXPECT_EQ(at("Build after"), results[i].buildAfter);
    EXPECT_EQ(at("Result"), StageName(devices[i].stage));
    EXPECT_EQ(at("Last text"), results[i].text);
    EXPECT_EQ(at("Last change"), HistoryTimeText(results[i].at));
  }
}

}  // namespace
