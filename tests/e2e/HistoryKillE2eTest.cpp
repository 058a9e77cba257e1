// The update history survives the program being killed mid-run: a child
// process runs the real window over the LAN of verify-faults.json and says
// what each row shows; it is killed with SIGKILL during the uploads, during
// the installation and while the devices are verified. Each time the history
// opened again holds at least every step a row had shown before the kill,
// each device's steps in order, the run as interrupted, and nothing damaged.
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

#include <gtest/gtest.h>

#include "app/MainForm.h"
#include "devices/UpdateState.h"
#include "history/UpdateHistory.h"
#include "lab/LanSupport.h"
#include "support/PumpUntil.h"

namespace {

using C = DeviceColumn;

// The step the history must hold once a row has shown `state` and `text`.
DeviceStage StepShown(int state, const QString& text) {
  if (state == UpdateInstalling) return DeviceStage::Installing;
  if (state == UpdateResetting) return DeviceStage::Restarting;
  if (state == UpdateStarted && text == QLatin1String("Prepare Update"))
    return DeviceStage::Uploaded;
  return DeviceStage::Started;
}

// The child: runs the window until it is killed, printing "step <mac>
// <stage>" whenever a row of the run shows a new step (the history has
// recorded it by then: rows and history are written in the same call), and
// "verifying" once every job has ended.
TEST(HistoryKillE2e, ChildRun) {
  const QString db = qEnvironmentVariable("ZEFO_HISTORY_KILL_CHILD");
  if (db.isEmpty() || !InsideLan()) GTEST_SKIP() << "started by HistorySurvivesKills";
  UpdateHistory history(db);
  ASSERT_TRUE(history.Open());
  LanServices lan;
  MainFormServices services = lan.Services();
  services.history = &history;
  services.verificationDeadlineMs = 20'000;
  TMainForm form(services);
  ASSERT_TRUE(PumpUntil([&] { return form.UpdateCheckThread == nullptr; }, 30000));
  DeviceTable& t = form.Devices();
  auto marked = [&] {
    int n = 0;
    for (int i = 0; i < t.RecordCount(); ++i) n += t.IntegerAt(i, C::Update) == UpdateMarked;
    return n;
  };
  // The two faulty devices stay on their old build, so every run has them.
  ASSERT_TRUE(PumpUntil([&] { return t.RecordCount() == 6 && marked() >= 2; }, 20000));
  QTest::qWait(3000);  // devices back from a killed run's installation show up
  form.ButtonStartUpdateClick();
  ASSERT_TRUE(form.UpdateInProgress());
  QHash<QString, DeviceStage> shown;
  bool verifying = false;
  PumpUntil(
      [&] {
        for (int i = 0; i < t.RecordCount(); ++i) {
          const QString mac = t.TextAt(i, C::MAC);
          if (!form.Run().Records().count(mac)) continue;
          const DeviceStage step = StepShown(t.IntegerAt(i, C::Update), t.TextAt(i, C::Progress));
          if (!shown.contains(mac) || shown[mac] < step) {
            shown[mac] = step;
            std::printf("step %s %s\n", qPrintable(mac), qPrintable(StageName(step)));
          }
        }
        if (!verifying && !form.UpdateInProgress()) {
          verifying = true;
          std::printf("verifying\n");
        }
        std::fflush(stdout);
        return false;
      },
      120000);  // bounded: killed long before
}

TEST(HistoryKillE2e, HistorySurvivesKillsAtEveryStepOfARun) {
  if (!InsideLan()) GTEST_SKIP() << "runs inside tools/lan/run-in-lan.sh";
  if (!qEnvironmentVariableIsEmpty("ZEFO_HISTORY_KILL_CHILD")) GTEST_SKIP() << "the child";
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("updates.sqlite"));
  const QJsonObject info = SimInfo();
  const QString slow =
      info.value(QStringLiteral("devices")).toArray()[0].toObject()["name"].toString();

  const struct {
    const char* when;
    std::function<bool(const QByteArray&)> killAt;
  } kills[] = {
      {"during the uploads", [](const QByteArray& l) { return l.endsWith(" started"); }},
      {"during the installation", [](const QByteArray& l) { return l.endsWith(" installing"); }},
      {"while verifying", [](const QByteArray& l) { return l == "verifying"; }},
  };
  int runs = 0;
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.when);
    // One device's upload pauses for a while, so that a kill "during the
    // uploads" finds one under way.
    SimControl({{"cmd", "fault"},
                {"device", slow},
                {"fault", "ftp_stall"},
                {"value", QJsonObject{{"after_bytes", 262144}, {"seconds", 4}}}});
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEFO_HISTORY_KILL_CHILD"), db);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=HistoryKillE2e.ChildRun")});
    ASSERT_TRUE(child.waitForStarted());
    QHash<QString, DeviceStage> shown;
    bool killed = false;
    while (!killed && child.waitForReadyRead(90000)) {
      while (child.canReadLine()) {
        const QByteArray line = child.readLine().trimmed();
        if (line.startsWith("step ")) {
          const QList<QByteArray> parts = line.split(' ');
          shown[QString::fromLatin1(parts[1])] =
              *StageFromName(QString::fromLatin1(line.mid(6 + parts[1].size())));
        }
        if (kill.killAt(line)) {
          child.kill();  // SIGKILL
          killed = true;
          break;
        }
      }
    }
    child.waitForFinished();
    SimControl(
        {{"cmd", "fault"}, {"device", slow}, {"fault", "ftp_stall"}, {"value", QJsonValue()}});
    ASSERT_TRUE(killed) << "the child ended before the kill";
    ++runs;

    UpdateHistory history(db);
    ASSERT_TRUE(history.Open());
    EXPECT_FALSE(history.TakeProblem().has_value()) << "nothing damaged";
    const QVector<RunRecord> all = history.Runs();
    ASSERT_EQ(all.size(), runs);
    EXPECT_TRUE(all.front().interrupted);
    QHash<QString, DeviceStage> last;
    for (const DeviceRecord& r : history.Changes(all.front().id)) {
      if (last.contains(r.mac)) {
        EXPECT_LT(last[r.mac], r.stage) << r.mac.toStdString() << ": steps in order, each once";
      }
      last[r.mac] = r.stage;
    }
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
      SCOPED_TRACE(it.key().toStdString());
      ASSERT_TRUE(last.contains(it.key()));
      EXPECT_GE(last[it.key()], it.value()) << "recorded at least what the row showed";
    }
  }
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
  QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
  raw.setDatabaseName(db);
  ASSERT_TRUE(raw.open());
  {
    QSqlQuery q(raw);
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
  }
  raw.close();
  raw = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

}  // namespace
