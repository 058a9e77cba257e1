// Progress of an update run on standard error: one redrawn line per device
// on a terminal, sparse plain lines in a log, JSON lines with --json.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/UpdateProgressPrinter.h"
#include "devices/UpdateState.h"

namespace {

using Mode = UpdateProgressPrinter::Mode;

const QList<UpdateProgressPrinter::Device> kDevices = {
    {QStringLiteral("00:1B:2C:3D:4E:01"), QStringLiteral("FOH Left"), QStringLiteral("10.0.1.1")},
    {QStringLiteral("00:1B:2C:3D:4E:02"), QStringLiteral("FOH Right"), QStringLiteral("10.0.1.2")}};

// One upload in three steps, the installation, and the end.
void PlayRun(UpdateProgressPrinter& p) {
  p.Start(kDevices);
  p.Report(kDevices[0].mac, QStringLiteral("Upload 1%"), UpdateStarted);
  p.Report(kDevices[0].mac, QStringLiteral("Upload 2%"), UpdateStarted);
  p.Report(kDevices[0].mac, QStringLiteral("Upload 3%"), UpdateStarted);
  p.Report(kDevices[0].mac, QStringLiteral("Please\r\nwait"), UpdateInstalling);
  p.Report(QStringLiteral("02:00:00:00:00:99"), QStringLiteral("not in the run"), UpdateStarted);
  p.Ended(kDevices[0].mac, QStringLiteral("updated"), QStringLiteral("Reset OK"));
  p.Finish();
  p.Report(kDevices[1].mac, QStringLiteral("after the end"), UpdateStarted);
}

TEST(UpdateProgressPrinter, LogLinesRepeatAStateOnlyAfterTheInterval) {
  QByteArray out;
  UpdateProgressPrinter p(
      Mode::Lines, [&](const QByteArray& b) { out += b; }, 60000);
  PlayRun(p);
  EXPECT_EQ(out.toStdString(),
            "FOH Left (10.0.1.1)  started  Upload 1%\n"
            "FOH Left (10.0.1.1)  installing  Please wait\n"
            "FOH Left (10.0.1.1)  updated  Reset OK\n");
}

TEST(UpdateProgressPrinter, JsonLinesCarryTheDeviceAndItsState) {
  QByteArray out;
  UpdateProgressPrinter p(
      Mode::Json, [&](const QByteArray& b) { out += b; }, 0);
  PlayRun(p);
  const QList<QByteArray> lines = out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 5);  // every report with no interval, then the end
  const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
  EXPECT_EQ(last.value(QStringLiteral("event")).toString(), QStringLiteral("device_end"));
  EXPECT_EQ(last.value(QStringLiteral("mac")).toString(), kDevices[0].mac);
  EXPECT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("updated"));
  const QJsonObject installing = QJsonDocument::fromJson(lines[3]).object();
  EXPECT_EQ(installing.value(QStringLiteral("state")).toString(), QStringLiteral("installing"));
  EXPECT_EQ(installing.value(QStringLiteral("text")).toString(), QStringLiteral("Please\r\nwait"));
}

TEST(UpdateProgressPrinter, TerminalRedrawsOneLinePerDeviceInPlace) {
  QByteArray out;
  UpdateProgressPrinter p(Mode::Terminal, [&](const QByteArray& b) { out += b; });
  PlayRun(p);
  // The block drawn at the start, then once more at the end (the timer had
  // no turn): up two lines, both lines cleared and written anew.
  EXPECT_EQ(out.toStdString(),
            "\r\x1b[2KFOH Left (10.0.1.1)  waiting\n"
            "\r\x1b[2KFOH Right (10.0.1.2)  waiting\n"
            "\x1b[2A"
            "\r\x1b[2KFOH Left (10.0.1.1)  updated  Reset OK\n"
            "\r\x1b[2KFOH Right (10.0.1.2)  waiting\n");
}

}  // namespace
