// A process writing the update history is killed with SIGKILL at several
// points; the history opened again holds every change the writer had
// reported committed, in order, nothing else, and passes SQLite's own check.
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "history/UpdateHistory.h"
#include "support/HistoryWriteSequence.h"

namespace {

// Reads the writer's lines until `count` changes are reported committed;
// the number reported, or -1 when the writer ended or fell silent.
int WaitForCommits(QProcess& writer, int count, qint64* runId) {
  int committed = -1;
  while (committed + 1 < count) {
    if (!writer.canReadLine() && !writer.waitForReadyRead(20000)) return -1;
    while (writer.canReadLine()) {
      const QByteArray line = writer.readLine().trimmed();
      if (line.startsWith("run ")) *runId = line.mid(4).toLongLong();
      if (line.startsWith("committed ")) committed = line.mid(10).toInt();
    }
  }
  return committed + 1;
}

TEST(HistoryKillTest, EveryCommittedChangeSurvivesSigkill) {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("updates.sqlite"));
  qint64 previousChanges = 0;
  // Kill points: after the first change, mid-stream, and far in.
  for (int killAfter : {1, 9, 40, 137}) {
    SCOPED_TRACE(killAfter);
    QProcess writer;
    writer.start(QStringLiteral(ZEFO_HISTORY_KILL_WRITER), {db});
    ASSERT_TRUE(writer.waitForStarted());
    qint64 runId = 0;
    const int committed = WaitForCommits(writer, killAfter, &runId);
    writer.kill();  // SIGKILL, in the middle of its next write
    writer.waitForFinished();
    ASSERT_GE(committed, killAfter);

    UpdateHistory history(db);
    ASSERT_TRUE(history.Open());
    EXPECT_FALSE(history.TakeProblem().has_value()) << "nothing damaged, nothing moved aside";
    const QVector<DeviceRecord> changes = history.Changes(runId);
    // At most the one change committed after the last line was read.
    ASSERT_GE(changes.size(), committed);
    ASSERT_LE(changes.size(), committed + 1 + writer.readAll().count('\n'));
    for (int i = 0; i < changes.size(); ++i) {
      const DeviceRecord expected = HistoryWriteSequence(i);
      ASSERT_EQ(changes[i].mac, expected.mac) << i;
      ASSERT_EQ(changes[i].stage, expected.stage) << i;
      ASSERT_EQ(changes[i].text, expected.text) << i;
      ASSERT_EQ(changes[i].at, expected.at) << i;
    }
    const QVector<RunRecord> runs = history.Runs();
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.front().id, runId);
    EXPECT_TRUE(runs.front().interrupted);
    previousChanges += changes.size();
  }
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 0);

  QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
  raw.setDatabaseName(db);
  ASSERT_TRUE(raw.open());
  QSqlQuery q(raw);
  ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM device_changes")) && q.next());
  EXPECT_EQ(q.value(0).toLongLong(), previousChanges) << "every run's changes are still there";
  q = QSqlQuery();
  raw.close();
  raw = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

}  // namespace
