// The PDF service report read back with pdftotext: one page holding the
// summary line, the firmware's SHA-256 and every device, also for a fleet
// of 120 devices.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "history/ServiceReport.h"

namespace {

// Each call builds the same run again, so the test can match the extracted text against a fresh
// SampleRun() for the summary, the hash string and the computer name.
RunRecord SampleRun() {
  RunRecord run;
  run.id = 7;
  run.info.started = QDateTime(QDate(2026, 12, 12), QTime(9, 30));
  // The run ends 11 minutes after its start, at 09:41.
  run.ended = run.info.started.addSecs(11 * 60);
  run.info.firmwareFile = QStringLiteral("ZEFO_T4_1.4-2105.zefo");
  run.info.firmwareSize = 1048576;
  run.info.firmwareSha256 =
      QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
  run.info.targetVersion = QStringLiteral("1.4-2105");
  run.info.computer = QStringLiteral("service-laptop");
  run.info.user = QStringLiteral("tech");
  run.info.programVersion = QStringLiteral("0.1");
  run.summary = QStringLiteral("Update finished: 6 updated to 1.4-2105, 1 failed, 1 not back");
  return run;
}

// Names are padded to three digits ("Hall-008", "Hall-120"). All names are then the same length,
// so no name can pass the contains() check only as part of a longer one.
QVector<DeviceRecord> Fleet(int count) {
  QVector<DeviceRecord> results;
  for (int i = 1; i <= count; ++i) {
    DeviceRecord d;
    d.name = QStringLiteral("Hall-%1").arg(i, 3, 10, QLatin1Char('0'));
    d.model = QStringLiteral("ZEFO T4");
    // The serial is "30" followed by 200000 + i; for i = 7 that gives "30200007".
    d.serial = QStringLiteral("30%1").arg(200000 + i);
    // The last two MAC bytes are i's high byte (i >> 8) and low byte (i & 255), each as two
    // upper-case hex digits. For i = 120 that gives 02:5A:EF:00:00:78.
    d.mac = QStringLiteral("02:5A:EF:00:%1:%2")
                .arg(i >> 8, 2, 16, QLatin1Char('0'))
                .arg(i & 255, 2, 16, QLatin1Char('0'))
                .toUpper();
    // With the counts used here (8 and 120), the last octet is just i.
    d.address = QStringLiteral("10.254.1.%1").arg(i);
    d.buildBefore = QStringLiteral("1.3-2105");
    d.buildAfter = QStringLiteral("1.4-2105");
    d.stage = DeviceStage::Verified;
    results << d;
  }
  return results;
}

// The report's text as pdftotext gives it; pages end with a form feed.
QString PdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  // These are EXPECTs rather than ASSERTs, so the helper still returns whatever text was read and
  // the caller's checks report what is missing.
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ServiceReportTest, OnePageWithSummaryFirmwareAndEveryDevice) {
  // Without pdftotext on the PATH the text cannot be read back, so the test is skipped instead of
  // failing.
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  QTemporaryDir dir;
  // The 120-device fleet checks that even a large fleet still fits on one page.
  for (int count : {8, 120}) {
    SCOPED_TRACE(count);
    const QString pdf = dir.filePath(QStringLiteral("report-%1.pdf").arg(count));
    QString error;
    ASSERT_TRUE(WriteServiceReport(pdf, SampleRun(), Fleet(count), &error)) << error.toStdString();
    const QString text = PdfText(pdf);
    // pdftotext ends every page with a form feed, so exactly one form feed means exactly one page.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << "one page";
    EXPECT_TRUE(text.contains(SampleRun().summary)) << text.toStdString();
    EXPECT_TRUE(text.contains(SampleRun().info.firmwareSha256));
    EXPECT_TRUE(text.contains(QStringLiteral("service-laptop")));
    for (const DeviceRecord& d : Fleet(count)) {
      // ASSERT stops at the first missing device rather than reporting up to 120 failures.
      ASSERT_TRUE(text.contains(d.name)) << d.name.toStdString();
    }
  }
}

// The folder does not exist, so the write fails; the call must return false and leave a reason in
// error.
TEST(ServiceReportTest, AnUnwritablePathIsReported) {
  QString error;
  EXPECT_FALSE(WriteServiceReport(QStringLiteral("/nonexistent-folder/r.pdf"), SampleRun(),
                                  Fleet(1), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
