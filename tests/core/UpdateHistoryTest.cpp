// The update history on a real SQLite file: everything written comes back
// after reopening (newest run first, each device's last state as its result,
// an unended run as interrupted), the database refuses to change what it
// holds, and a database that cannot be used costs one message and no update.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "history/UpdateHistory.h"

namespace {

// Fixed UTC base time; every run and device time is an offset from it, so expected values can be
// recomputed exactly after reopening.
const QDateTime kT0(QDate(2026, 12, 12), QTime(9, 30), Qt::UTC);

// Run n starts n hours after kT0 and has firmware size 1048576 + n, so each run read back can be
// matched to its index.
RunInfo SampleRun(int n) {
  RunInfo r;
  r.started = kT0.addSecs(3600 * n);
  r.firmwareFile = QStringLiteral("ZEFO_T4_1.4-2105.zefo");
  r.firmwareSize = 1048576 + n;
  r.firmwareSha256 = QStringLiteral("ab").repeated(32);
  r.targetVersion = QStringLiteral("1.4-2105");
  r.adapterAddress = QStringLiteral("10.254.0.1");
  r.computer = QStringLiteral("service-laptop");
  r.user = QStringLiteral("tech");
  r.programVersion = QStringLiteral("0.1");
  return r;
}

// Device n gets a MAC ending in n as two uppercase hex digits (n = 10 gives 0A), serial "30" +
// (200000 + n) (n = 1 gives 30200001), and a time `second` seconds after kT0. Only the Verified
// stage sets buildAfter.
DeviceRecord Device(int n, DeviceStage stage, int second) {
  DeviceRecord d;
  d.mac = QStringLiteral("02:5A:EF:00:00:%1").arg(n, 2, 16, QLatin1Char('0')).toUpper();
  d.serial = QStringLiteral("30%1").arg(200000 + n);
  d.model = QStringLiteral("ZEFO T4");
  d.name = QStringLiteral("Hall-%1").arg(n);
  d.address = QStringLiteral("10.254.1.%1").arg(n);
  d.buildBefore = QStringLiteral("1.3-2105");
  d.buildAfter = stage == DeviceStage::Verified ? QStringLiteral("1.4-2105") : QString();
  d.stage = stage;
  d.text = StageName(stage);
  d.at = kT0.addSecs(second);
  return d;
}

// Each test gets its own temporary directory. The database lives in a history subdirectory that
// the tests never create themselves, so UpdateHistory::Open has to create it.
class UpdateHistoryTest : public ::testing::Test {
 protected:
  QString DbPath() const { return dir.filePath(QStringLiteral("history/updates.sqlite")); }
  QStringList FilesBeside() const {
    // Without the open database's write-ahead log and its index.
    QStringList files =
        QDir(dir.filePath(QStringLiteral("history"))).entryList(QDir::Files, QDir::Name);
    // These names are the database path with -wal and -shm appended; dropping them keeps the count
    // checked later independent of whether a connection still holds them.
    files.removeIf([](const QString& f) {
      return f == QLatin1String("updates.sqlite-wal") || f == QLatin1String("updates.sqlite-shm");
    });
    return files;
  }
  QTemporaryDir dir;
};

// Writes four runs of eight devices each through Started, Uploaded, Installing and Restarting. The
// first three runs also get a final stage per device and an end; the last run is left open. After
// reopening, all four runs must come back newest first, with their fields, change counts and
// per-device results.
TEST_F(UpdateHistoryTest, ReopenedAfterManyWritesHoldsEverything) {
  const QVector<DeviceStage> path = {DeviceStage::Started, DeviceStage::Uploaded,
                                     DeviceStage::Installing, DeviceStage::Restarting};
  constexpr int kRuns = 4, kDevices = 8;
  {
    UpdateHistory history(DbPath());
    ASSERT_TRUE(history.Open());
    for (int run = 0; run < kRuns; ++run) {
      // The run with its devices' start, in one transaction, as a run records it.
      QVector<DeviceRecord> started;
      // Device d's first state is at run*1000 + d seconds; Results later reports this as the
      // device's start time.
      for (int d = 1; d <= kDevices; ++d) started.append(Device(d, path[0], run * 1000 + d));
      const auto id = history.BeginRun(SampleRun(run), started);
      ASSERT_TRUE(id.has_value());
      // Later stages are written one call per device at run*1000 + step*10 + d seconds; for
      // example, run 1, step 2, device 3 is at 1023 s.
      for (int step = 1; step < path.size(); ++step) {
        for (int d = 1; d <= kDevices; ++d) {
          ASSERT_TRUE(history.RecordDevice(*id, Device(d, path[step], run * 1000 + step * 10 + d)));
        }
      }
      // The last run stops here, as if the program were killed.
      if (run == kRuns - 1) break;
      for (int d = 1; d <= kDevices; ++d) {
        // Devices 7 and 8 end Failed and NotBack and the other six end Verified, matching the
        // summary given to EndRun.
        const DeviceStage result = d == 7   ? DeviceStage::Failed
                                   : d == 8 ? DeviceStage::NotBack
                                            : DeviceStage::Verified;
        ASSERT_TRUE(history.RecordDevice(*id, Device(d, result, run * 1000 + 500 + d)));
      }
      ASSERT_TRUE(history.EndRun(*id, kT0.addSecs(run * 1000 + 600),
                                 QStringLiteral("Update finished: 6 updated to 1.4-2105, 1 "
                                                "failed, 1 not back")));
    }
    // The newest run has no end, but this instance began it, so it only counts as interrupted once
    // the history is reopened.
    EXPECT_FALSE(history.Runs().front().interrupted) << "still running in this instance";
  }

  UpdateHistory history(DbPath());
  ASSERT_TRUE(history.Open());
  // A clean reopen leaves no pending problem message.
  EXPECT_FALSE(history.TakeProblem().has_value());
  const QVector<RunRecord> runs = history.Runs();
  ASSERT_EQ(runs.size(), kRuns);
  for (int i = 0; i < kRuns; ++i) {
    // Runs come back newest first, so index 0 is run 3.
    const int run = kRuns - 1 - i;  // newest first
    SCOPED_TRACE(run);
    const RunRecord& r = runs[i];
    EXPECT_EQ(r.info.started, SampleRun(run).started);
    EXPECT_EQ(r.info.firmwareSize, SampleRun(run).firmwareSize);
    EXPECT_EQ(r.info.firmwareSha256, SampleRun(run).firmwareSha256);
    EXPECT_EQ(r.info.computer, QStringLiteral("service-laptop"));
    EXPECT_EQ(r.deviceCount, kDevices);
    EXPECT_EQ(r.interrupted, run == kRuns - 1);
    EXPECT_EQ(r.ended.isValid(), run != kRuns - 1);
    // Each device has one change per stage in path, plus its final stage in ended runs. That gives
    // 8 * 5 = 40 changes for runs 0 to 2 and 8 * 4 = 32 for the interrupted run.
    EXPECT_EQ(history.Changes(r.id).size(), kDevices * (path.size() + (r.interrupted ? 0 : 1)));

    const QVector<DeviceRecord> results = history.Results(r.id);
    ASSERT_EQ(results.size(), kDevices);
    for (int d = 1; d <= kDevices; ++d) {
      const DeviceRecord& res = results[d - 1];
      // Results holds one entry per MAC, in the order each MAC was first recorded, with the latest
      // stage as that device's result.
      EXPECT_EQ(res.mac, Device(d, DeviceStage::Started, 0).mac) << "in first-recorded order";
      EXPECT_EQ(res.started, kT0.addSecs(run * 1000 + d)) << "time of the first state";
      // In the interrupted run, the last state written for every device was Restarting.
      const DeviceStage expected = r.interrupted ? DeviceStage::Restarting
                                   : d == 7      ? DeviceStage::Failed
                                   : d == 8      ? DeviceStage::NotBack
                                                 : DeviceStage::Verified;
      EXPECT_EQ(res.stage, expected);
      EXPECT_EQ(res.text, StageName(expected));
    }
  }
}

// Opens the file through a separate raw connection and checks that every UPDATE and DELETE on the
// three tables fails. It then checks that UpdateHistory still reads the original row.
TEST_F(UpdateHistoryTest, TheDatabaseRefusesToChangeOrDeleteWhatItHolds) {
  qint64 id = 0;
  {
    UpdateHistory history(DbPath());
    ASSERT_TRUE(history.Open());
    id = *history.BeginRun(SampleRun(0));
    ASSERT_TRUE(history.RecordDevice(id, Device(1, DeviceStage::Started, 1)));
    ASSERT_TRUE(history.EndRun(id, kT0, QStringLiteral("done")));
  }
  {
    // A named connection keeps this raw handle apart from any default one. It is removed only
    // after db is closed and has gone out of scope.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
    db.setDatabaseName(DbPath());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const char* statement :
         {"UPDATE device_changes SET stage = 'verified'", "DELETE FROM device_changes",
          "UPDATE runs SET target_version = 'x'", "DELETE FROM runs",
          "UPDATE run_ends SET summary = 'x'", "DELETE FROM run_ends"}) {
      SCOPED_TRACE(statement);
      // The raw connection goes around UpdateHistory, so each refusal here has to come from the
      // database file itself.
      EXPECT_FALSE(q.exec(QString::fromLatin1(statement)));
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("raw"));
  UpdateHistory history(DbPath());
  ASSERT_TRUE(history.Open());
  // Started is still the latest state, which shows the refused UPDATE changed nothing.
  ASSERT_EQ(history.Results(id).size(), 1);
  EXPECT_EQ(history.Results(id).front().stage, DeviceStage::Started);
}

// Root may write any file: a read-only database is only read-only to a user
// without privileges, so the test takes one for as long as it needs.
class UnprivilegedScope {
 public:
  // Drops the effective group and user only when running as root. The group is changed first,
  // while the process still has the right to change it.
  UnprivilegedScope() : wasRoot_(geteuid() == 0) {
    if (wasRoot_) {
      EXPECT_EQ(setegid(65534), 0);
      EXPECT_EQ(seteuid(65534), 0);
    }
  }
  // Restores in reverse order, because the user must be root again before the group can be set
  // back.
  ~UnprivilegedScope() {
    if (wasRoot_) {
      EXPECT_EQ(seteuid(0), 0);
      EXPECT_EQ(setegid(0), 0);
    }
  }

 private:
  // Remembers whether privileges were dropped, so the destructor restores only what the
  // constructor changed.
  bool wasRoot_;
};

// Makes the database unwritable in two ways: read-only files for a non-root user, and an exclusive
// lock held by another connection. In both cases every write call must fail, exactly one problem
// message must be given, and nothing may throw.
TEST_F(UpdateHistoryTest, AnUnusableDatabaseGivesOneMessageAndNothingFails) {
  qint64 firstRun = 0;
  {
    UpdateHistory history(DbPath());
    ASSERT_TRUE(history.Open());
    firstRun = *history.BeginRun(SampleRun(0));
  }
  // The temporary directory stays writable by its owner, while the history directory and the file
  // become read-only. This stops writes both to the database and to any new file beside it.
  QFile(dir.path())
      .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                      QFile::ExeOther);
  QFile(dir.filePath(QStringLiteral("history")))
      .setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
  QFile(DbPath()).setPermissions(QFile::ReadOwner | QFile::ReadOther);
  // Bytes of the file before any attempt; after the read-only case they are compared to show
  // nothing was written.
  const QByteArray before = [&] {
    QFile f(DbPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();

  for (const char* how : {"read-only", "locked"}) {
    SCOPED_TRACE(how);
    const bool readOnly = QByteArray(how) == "read-only";
    // Scoped to one loop pass, so privileges return before the locked case changes the permissions
    // back.
    std::optional<UnprivilegedScope> unprivileged;
    if (readOnly) unprivileged.emplace();
    QSqlDatabase locker;
    // For the lock case, the file and the history directory become owner-writable again, so only
    // the lock can make the writes fail.
    if (!readOnly) {
      QFile(DbPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
      QFile(dir.filePath(QStringLiteral("history")))
          .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
      locker.setDatabaseName(DbPath());
      ASSERT_TRUE(locker.open());
      // Takes SQLite's exclusive lock through a second connection and keeps it until the ROLLBACK
      // below.
      ASSERT_TRUE(QSqlQuery(locker).exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }
    {
      UpdateHistory history(DbPath());
      // Open's result is left unchecked; only the writes after it are asserted.
      history.Open();
      const auto run = history.BeginRun(SampleRun(1), {Device(1, DeviceStage::Started, 1)});
      EXPECT_FALSE(run.has_value());
      // BeginRun gave no id, so the id of the run written earlier is used; RecordDevice and EndRun
      // are then tried on a run that exists.
      EXPECT_FALSE(
          history.RecordDevice(run.value_or(firstRun), Device(1, DeviceStage::Started, 1)));
      EXPECT_FALSE(history.EndRun(run.value_or(firstRun), kT0, QStringLiteral("x")));
      const auto message = history.TakeProblem();
      ASSERT_TRUE(message.has_value());
      EXPECT_TRUE(message->contains(QStringLiteral("Updates go on"))) << message->toStdString();
      // Three failed writes yield a single message, and taking it clears it.
      EXPECT_FALSE(history.TakeProblem().has_value()) << "one message, however often it fails";
    }
    if (!readOnly) {
      // The lock is released and the connection removed before a new UpdateHistory opens, showing
      // that writes succeed again once the file is free.
      QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
      locker.close();
      locker = QSqlDatabase();
      QSqlDatabase::removeDatabase(QStringLiteral("locker"));
      // Once the lock is gone the history is written again.
      UpdateHistory history(DbPath());
      ASSERT_TRUE(history.Open());
      EXPECT_TRUE(history.BeginRun(SampleRun(2)).has_value());
      EXPECT_FALSE(history.TakeProblem().has_value());
    } else {
      QFile f(DbPath());
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), before) << "a read-only file stays as it was";
    }
  }
}

// Writes a history with one run and 40 devices, then damages the file in two ways. Reopening must
// move the file aside under a dated name, report that name, keep its bytes unchanged, and start an
// empty history that accepts writes.
TEST_F(UpdateHistoryTest, ADamagedFileIsMovedAsideAndANewHistoryStarted) {
  const struct {
    const char* name;
    std::function<QByteArray(QByteArray)> damage;
  } cases[] = {
      {"not a database", [](QByteArray) { return QByteArray("ZEFO history\n").repeated(500); }},
      {"a page overwritten",
       [](QByteArray db) {
         // Past the header page: the tables' pages.
         for (qsizetype i = 4096; i < db.size(); ++i) db[i] = char(0xA5 ^ (i & 0xFF));
         return db;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no history directory, so files left by the previous case do not count.
    QDir(dir.filePath(QStringLiteral("history"))).removeRecursively();
    {
      UpdateHistory history(DbPath());
      ASSERT_TRUE(history.Open());
      const qint64 id = *history.BeginRun(SampleRun(0));
      for (int d = 1; d <= 40; ++d) history.RecordDevice(id, Device(d, DeviceStage::Started, d));
    }
    QFile f(DbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray damaged = c.damage(f.readAll());
    // Truncating before writing replaces the whole file, even when the damaged content is shorter
    // than the original.
    f.resize(0);
    f.write(damaged);
    f.close();

    UpdateHistory history(DbPath());
    ASSERT_TRUE(history.Open());
    const auto message = history.TakeProblem();
    ASSERT_TRUE(message.has_value());
    // After the move, only the new database and the moved-aside file remain, so exactly two names
    // are expected.
    const QStringList files = FilesBeside();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    const QString aside =
        files.at(0) == QLatin1String("updates.sqlite") ? files.at(1) : files.at(0);
    // The moved file's name is the database name followed by ".damaged-" and today's date as
    // yyyyMMdd.
    EXPECT_TRUE(aside.startsWith(QStringLiteral("updates.sqlite.damaged-") +
                                 QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))))
        << aside.toStdString();
    EXPECT_TRUE(message->contains(aside)) << message->toStdString();
    QFile kept(dir.filePath(QStringLiteral("history/") + aside));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "the damaged file is kept as it was";

    // The new history starts empty and accepts a run and a device at once.
    EXPECT_TRUE(history.Runs().isEmpty());
    const auto id = history.BeginRun(SampleRun(1));
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(history.RecordDevice(*id, Device(1, DeviceStage::Started, 1)));
    EXPECT_EQ(history.Runs().size(), 1);
  }
}

}  // namespace
