/*
 * Keeps the update history in an append-only SQLite file through a Qt connection named per
 * instance. Open makes the folder, connects, checks integrity, moves a damaged file aside and
 * reconnects, then creates the schema if the file has none; every writer and reader returns early
 * until Open has set open_. BeginRun writes a run and its first device states in one transaction,
 * while RecordDevice, RecordFirmwareHash and EndRun each append one row. Readers join runs with
 * their separate end and hash rows. The first problem is kept for TakeProblem.
 */
#include "history/UpdateHistory.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr int kSchemaVersion = 1;
// A locked database fails a write after this long instead of stalling the
// caller (the UI thread) for SQLite's default of seconds.
constexpr int kBusyTimeoutMs = 250;
// SQLite's result codes for a damaged file.
const QString kSqliteCorrupt = QStringLiteral("11");
const QString kSqliteNotADatabase = QStringLiteral("26");

// Run in order inside one transaction by CreateSchema, each trigger after the table it guards. A
// run's end and its late hash have their own tables, so runs never needs an UPDATE.
const char* const kSchema[] = {
    "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, started TEXT NOT NULL,"
    " firmware_file TEXT, firmware_size INTEGER, firmware_sha256 TEXT, target_version TEXT,"
    " adapter_address TEXT, computer TEXT, user TEXT, program_version TEXT)",
    "CREATE TABLE run_ends (run_id INTEGER PRIMARY KEY REFERENCES runs(id), ended TEXT NOT NULL,"
    " summary TEXT)",
    "CREATE TABLE device_changes (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " run_id INTEGER NOT NULL REFERENCES runs(id), mac TEXT NOT NULL, serial TEXT, model TEXT,"
    " name TEXT, address TEXT, build_before TEXT, build_after TEXT, stage TEXT NOT NULL,"
    " text TEXT, at TEXT NOT NULL)",
    "CREATE INDEX device_changes_by_run ON device_changes (run_id, mac)",
    // The firmware's SHA-256 when it is known only after the run began.
    "CREATE TABLE run_firmware (run_id INTEGER PRIMARY KEY REFERENCES runs(id),"
    " sha256 TEXT NOT NULL)",
    "CREATE TRIGGER run_firmware_keep BEFORE UPDATE ON run_firmware BEGIN SELECT RAISE(ABORT, "
    "'append-only'); END",
    "CREATE TRIGGER run_firmware_stay BEFORE DELETE ON run_firmware BEGIN SELECT RAISE(ABORT, "
    "'append-only'); END",
    // Append-only, enforced by the database itself.
    "CREATE TRIGGER runs_keep BEFORE UPDATE ON runs BEGIN SELECT RAISE(ABORT, 'append-only'); END",
    "CREATE TRIGGER runs_stay BEFORE DELETE ON runs BEGIN SELECT RAISE(ABORT, 'append-only'); END",
    "CREATE TRIGGER run_ends_keep BEFORE UPDATE ON run_ends BEGIN SELECT RAISE(ABORT, "
    "'append-only'); END",
    "CREATE TRIGGER run_ends_stay BEFORE DELETE ON run_ends BEGIN SELECT RAISE(ABORT, "
    "'append-only'); END",
    "CREATE TRIGGER changes_keep BEFORE UPDATE ON device_changes BEGIN SELECT RAISE(ABORT, "
    "'append-only'); END",
    "CREATE TRIGGER changes_stay BEFORE DELETE ON device_changes BEGIN SELECT RAISE(ABORT, "
    "'append-only'); END",
};

// UTC ISO text with milliseconds has a fixed width, so text order matches time order and MIN(at)
// in Results picks the earliest; an invalid time becomes empty text.
QString TimeText(const QDateTime& t) {
  return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Empty or unparsable text gives an invalid QDateTime; this is how a run without an end row gets
// an invalid ended.
QDateTime TimeFrom(const QVariant& v) {
  QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
  return t.isValid() ? t.toLocalTime() : t;
}

// Prefers the driver's own message, then Qt's, and never returns empty text.
QString ErrorText(const QSqlError& e) {
  const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
  return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// The native code arrives as text, so it is compared with the result codes as strings.
bool IsDamage(const QSqlError& e) {
  return e.nativeErrorCode() == kSqliteCorrupt || e.nativeErrorCode() == kSqliteNotADatabase;
}

// Prepares, binds and runs one statement; a failed prepare (a locked or
// unreadable schema) is reported as such, not as a binding error.
bool Exec(QSqlQuery& q, const QString& sql, const QVariantList& values) {
  if (!q.prepare(sql)) return false;
  for (const QVariant& v : values) q.addBindValue(v);
  return q.exec();
}

// DeviceFrom reads columns 0 to 9 by this position, and InsertDevice binds its values in the same
// order after run_id.
const char* const kDeviceColumns =
    "mac, serial, model, name, address, build_before, build_after, stage, text, at";

DeviceRecord DeviceFrom(const QSqlQuery& q) {
  DeviceRecord d;
  d.mac = q.value(0).toString();
  d.serial = q.value(1).toString();
  d.model = q.value(2).toString();
  d.name = q.value(3).toString();
  d.address = q.value(4).toString();
  d.buildBefore = q.value(5).toString();
  d.buildAfter = q.value(6).toString();
  // An unknown stage name reads as Started instead of failing the row.
  d.stage = StageFromName(q.value(7).toString()).value_or(DeviceStage::Started);
  d.text = q.value(8).toString();
  d.at = TimeFrom(q.value(9));
  // Defaults to this change's own time; Results overwrites it with the device's first change.
  d.started = d.at;
  return d;
}

}  // namespace

// Each instance takes the next number of a process-wide atomic counter for its connection name, so
// several histories can be open at once.
UpdateHistory::UpdateHistory(QString path) : path_(std::move(path)) {
  static QAtomicInteger<quint32> counter;
  connection_ = QStringLiteral("zefo-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

UpdateHistory::~UpdateHistory() {
  CloseConnection();
}

// The inner block lets the local QSqlDatabase handle go out of scope before removeDatabase, which
// expects no handle to the connection to remain.
void UpdateHistory::CloseConnection() {
  deviceInsert_.reset();  // before its connection goes
  if (!QSqlDatabase::contains(connection_)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
  open_ = false;
}

void UpdateHistory::Problem(const QString& message) {
  qWarning("UpdateHistory: %s", qPrintable(message));
  // Every problem is logged, but only the first is kept for the user.
  if (!problem_) problem_ = message;
}

// Hands out the kept problem once; later calls, and calls before any problem, give nothing, and
// problems after the first are never handed out.
std::optional<QString> UpdateHistory::TakeProblem() {
  if (!problem_ || problemTaken_) return std::nullopt;
  problemTaken_ = true;
  return problem_;
}

void UpdateHistory::WriteFailed(const QString& what, const QString& reason) {
  Problem(QStringLiteral("The update history cannot be written (%1: %2, while recording %3). "
                         "Updates go on, but are not recorded.")
              .arg(QDir::toNativeSeparators(path_), reason, what));
}

// Registers this instance's named connection and opens the file, which SQLite creates if absent;
// on failure the connection stays registered until CloseConnection removes it.
bool UpdateHistory::OpenConnection() {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  if (!db.isValid()) {
    Problem(
        QStringLiteral("The update history cannot be kept: Qt's SQLite driver is missing. "
                       "Updates go on, but are not recorded."));
    return false;
  }
  db.setDatabaseName(path_);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  if (!db.open()) {
    Problem(QStringLiteral("The update history cannot be opened (%1: %2). Updates go on, but "
                           "are not recorded.")
                .arg(QDir::toNativeSeparators(path_), ErrorText(db.lastError())));
    return false;
  }
  return true;
}

// True when quick_check answers ok, or when it could not run for a reason other than damage;
// otherwise reason holds the first line it returned.
bool UpdateHistory::LooksHealthy(QString* reason) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
    *reason = ErrorText(q.lastError());
    return !IsDamage(q.lastError());  // a lock is no damage
  }
  if (q.next() && q.value(0).toString() == QLatin1String("ok")) return true;
  *reason = q.value(0).toString();
  return false;
}

// Renames the file to its path plus .damaged- and the time stamp, adding -2, -3 and so on while
// that name is taken.
bool UpdateHistory::MoveAside() {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = path_ + QStringLiteral(".damaged-") + stamp;
  for (int n = 2; QFileInfo::exists(target); ++n) {
    target = path_ + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
  }
  // The side files are moved only after the main file has moved, under the same new name plus
  // their suffix.
  if (!QFile::rename(path_, target)) return false;
  // Journal and log belong to the file they were written for.
  for (const QString& suffix :
       {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    if (QFileInfo::exists(path_ + suffix)) QFile::rename(path_ + suffix, target + suffix);
  }
  Problem(QStringLiteral("The update history was damaged. It has been kept as %1 and a new "
                         "history was started.")
              .arg(QDir::toNativeSeparators(target)));
  return true;
}

// Sets journaling, then reads user_version: equal means done, higher refuses, lower (0 for a new
// file) creates every table and sets the version in one transaction, so a half-made schema is
// never committed.
bool UpdateHistory::CreateSchema() {
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  QSqlQuery q(db);
  // Every committed change must survive a power loss, not only a crash. A
  // write-ahead log needs one flush per commit where a rollback journal
  // needs about three: 3 ms instead of 13 ms on the UI thread per change.
  // (Not possible on a read-only file, which is then read as it is.)
  q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
  q.exec(QStringLiteral("PRAGMA synchronous = FULL"));
  if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
    Problem(QStringLiteral("The update history cannot be opened (%1: %2). Updates go on, but "
                           "are not recorded.")
                .arg(QDir::toNativeSeparators(path_), ErrorText(q.lastError())));
    return false;
  }
  const int version = q.value(0).toInt();
  if (version == kSchemaVersion) return true;
  if (version > kSchemaVersion) {
    Problem(QStringLiteral("The update history %1 was written by a newer program. Updates go "
                           "on, but are not recorded.")
                .arg(QDir::toNativeSeparators(path_)));
    return false;
  }
  if (!db.transaction()) {
    WriteFailed(QStringLiteral("its tables"), ErrorText(db.lastError()));
    return false;
  }
  for (const char* statement : kSchema) {
    if (!q.exec(QString::fromLatin1(statement))) {
      const QString reason = ErrorText(q.lastError());
      db.rollback();
      WriteFailed(QStringLiteral("its tables"), reason);
      return false;
    }
  }
  // The version is set inside the same transaction, so it only ever appears together with the
  // tables; the reason comes from the query if that failed, otherwise from the commit.
  if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) || !db.commit()) {
    const QString reason = ErrorText(q.lastError().isValid() ? q.lastError() : db.lastError());
    db.rollback();
    WriteFailed(QStringLiteral("its tables"), reason);
    return false;
  }
  return true;
}

// Closes any earlier connection first, so Open can be called again; it returns true even when
// CreateSchema fails, and later writes then report their own problem.
bool UpdateHistory::Open() {
  CloseConnection();
  const QFileInfo file(path_);
  if (!QDir().mkpath(file.absolutePath())) {
    Problem(QStringLiteral("The update history cannot be kept: the folder %1 cannot be made. "
                           "Updates go on, but are not recorded.")
                .arg(QDir::toNativeSeparators(file.absolutePath())));
    return false;
  }
  if (!OpenConnection()) return false;
  QString reason;
  if (!LooksHealthy(&reason)) {
    qWarning("UpdateHistory: %s is damaged: %s", qPrintable(path_), qPrintable(reason));
    // Closed before renaming, so that this connection does not hold the file open while it is
    // moved.
    CloseConnection();
    if (!MoveAside()) {
      Problem(QStringLiteral("The update history %1 is damaged (%2) and cannot be moved aside. "
                             "Updates go on, but are not recorded.")
                  .arg(QDir::toNativeSeparators(path_), reason));
      return false;
    }
    if (!OpenConnection()) return false;
  }
  // A database that cannot be written can still be read.
  open_ = true;
  CreateSchema();
  return true;
}

// The run row and every starting device state form one transaction: any failure rolls back all of
// them, so no run exists without its devices. Only a committed run joins runsOfThisInstance_,
// which keeps it from reading as interrupted.
std::optional<qint64> UpdateHistory::BeginRun(const RunInfo& run,
                                              const QVector<DeviceRecord>& started) {
  if (!open_) return std::nullopt;
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  if (!db.transaction()) {
    WriteFailed(QStringLiteral("a run"), ErrorText(db.lastError()));
    return std::nullopt;
  }
  QSqlQuery q(db);
  if (!Exec(q,
            QStringLiteral("INSERT INTO runs (started, firmware_file, firmware_size, "
                           "firmware_sha256, target_version, adapter_address, computer, user, "
                           "program_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {TimeText(run.started), run.firmwareFile, run.firmwareSize, run.firmwareSha256,
             run.targetVersion, run.adapterAddress, run.computer, run.user, run.programVersion})) {
    WriteFailed(QStringLiteral("a run"), ErrorText(q.lastError()));
    db.rollback();
    return std::nullopt;
  }
  // The AUTOINCREMENT key just assigned becomes the run's id, both for the device rows and for the
  // caller.
  const qint64 id = q.lastInsertId().toLongLong();
  for (const DeviceRecord& state : started) {
    if (!InsertDevice(id, state)) {
      db.rollback();
      return std::nullopt;
    }
  }
  if (!db.commit()) {
    WriteFailed(QStringLiteral("a run"), ErrorText(db.lastError()));
    db.rollback();
    return std::nullopt;
  }
  runsOfThisInstance_.insert(id);
  return id;
}

// Prepared once per connection and reused, with values bound by position; a failed prepare is
// dropped so the next call tries again. Inside BeginRun it joins the open transaction.
bool UpdateHistory::InsertDevice(qint64 runId, const DeviceRecord& state) {
  if (!deviceInsert_) {
    deviceInsert_ = std::make_unique<QSqlQuery>(QSqlDatabase::database(connection_, false));
    const QString sql =
        QStringLiteral(
            "INSERT INTO device_changes (run_id, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?)")
            .arg(QLatin1String(kDeviceColumns));
    if (!deviceInsert_->prepare(sql)) {
      WriteFailed(QStringLiteral("a device's state"), ErrorText(deviceInsert_->lastError()));
      deviceInsert_.reset();
      return false;
    }
  }
  QSqlQuery& q = *deviceInsert_;
  // A state without a time is stamped with the current time, so every row has one for ordering and
  // MIN(at).
  const QVariantList values = {
      runId,
      state.mac,
      state.serial,
      state.model,
      state.name,
      state.address,
      state.buildBefore,
      state.buildAfter,
      StageName(state.stage),
      state.text,
      TimeText(state.at.isValid() ? state.at : QDateTime::currentDateTime())};
  for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
  if (!q.exec()) {
    WriteFailed(QStringLiteral("a device's state"), ErrorText(q.lastError()));
    return false;
  }
  return true;
}

bool UpdateHistory::RecordDevice(qint64 runId, const DeviceRecord& state) {
  if (!open_) return false;
  // One INSERT in autocommit mode: one transaction per state change.
  return InsertDevice(runId, state);
}

// Kept in its own table because runs allows no UPDATE; a second hash for the same run fails on the
// primary key.
bool UpdateHistory::RecordFirmwareHash(qint64 runId, const QString& sha256) {
  if (!open_) return false;
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (!Exec(q, QStringLiteral("INSERT INTO run_firmware (run_id, sha256) VALUES (?, ?)"),
            {runId, sha256})) {
    WriteFailed(QStringLiteral("the firmware's SHA-256"), ErrorText(q.lastError()));
    return false;
  }
  return true;
}

// A second end for the same run fails on the primary key of run_ends; once the end row exists, the
// run is no longer judged through runsOfThisInstance_.
bool UpdateHistory::EndRun(qint64 runId, const QDateTime& ended, const QString& summary) {
  if (!open_) return false;
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (!Exec(q, QStringLiteral("INSERT INTO run_ends (run_id, ended, summary) VALUES (?, ?, ?)"),
            {runId, TimeText(ended), summary})) {
    WriteFailed(QStringLiteral("a run's end"), ErrorText(q.lastError()));
    return false;
  }
  runsOfThisInstance_.remove(runId);
  return true;
}

// Newest first. The SHA-256 given at the start wins unless it is empty, then the one recorded
// later is used; the device count counts distinct MACs over all changes. A run without an end
// reads as interrupted only if this instance did not begin it.
QVector<RunRecord> UpdateHistory::Runs() const {
  QVector<RunRecord> runs;
  if (!open_) return runs;
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (!q.exec(QStringLiteral(
          "SELECT r.id, r.started, r.firmware_file, r.firmware_size,"
          " COALESCE(NULLIF(r.firmware_sha256, ''), f.sha256),"
          " r.target_version, r.adapter_address, r.computer, r.user, r.program_version,"
          " e.ended, e.summary, e.run_id IS NOT NULL,"
          " (SELECT COUNT(DISTINCT mac) FROM device_changes c WHERE c.run_id = r.id)"
          " FROM runs r LEFT JOIN run_ends e ON e.run_id = r.id"
          " LEFT JOIN run_firmware f ON f.run_id = r.id ORDER BY r.id DESC"))) {
    qWarning("UpdateHistory: runs not read: %s", qPrintable(ErrorText(q.lastError())));
    return runs;
  }
  while (q.next()) {
    RunRecord r;
    r.id = q.value(0).toLongLong();
    r.info.started = TimeFrom(q.value(1));
    r.info.firmwareFile = q.value(2).toString();
    r.info.firmwareSize = q.value(3).toLongLong();
    r.info.firmwareSha256 = q.value(4).toString();
    r.info.targetVersion = q.value(5).toString();
    r.info.adapterAddress = q.value(6).toString();
    r.info.computer = q.value(7).toString();
    r.info.user = q.value(8).toString();
    r.info.programVersion = q.value(9).toString();
    r.ended = TimeFrom(q.value(10));
    r.summary = q.value(11).toString();
    r.interrupted = !q.value(12).toBool() && !runsOfThisInstance_.contains(r.id);
    r.deviceCount = q.value(13).toInt();
    runs << r;
  }
  return runs;
}

// Picks each device's last change by highest id, adds its earliest at as started, and orders
// devices by their first change. Example: rows 5 (started), 9 (uploaded) and 12 (verified) for one
// MAC give one result with stage verified and at from row 12, placed by id 5.
QVector<DeviceRecord> UpdateHistory::Results(qint64 runId) const {
  QVector<DeviceRecord> results;
  if (!open_) return results;
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  const bool ok =
      Exec(q,
           QStringLiteral(
               "SELECT %1, (SELECT MIN(at) FROM device_changes f WHERE f.run_id = c.run_id AND "
               "f.mac = c.mac) FROM device_changes c WHERE c.run_id = ? AND c.id = (SELECT "
               "MAX(id) FROM device_changes l WHERE l.run_id = c.run_id AND l.mac = c.mac) "
               "ORDER BY (SELECT MIN(id) FROM device_changes f WHERE f.run_id = c.run_id AND "
               "f.mac = c.mac)")
               .arg(QLatin1String(kDeviceColumns)),
           {runId});
  if (!ok) {
    qWarning("UpdateHistory: results not read: %s", qPrintable(ErrorText(q.lastError())));
    return results;
  }
  while (q.next()) {
    DeviceRecord d = DeviceFrom(q);
    // Column 10 is the subquery's earliest time, replacing DeviceFrom's default.
    d.started = TimeFrom(q.value(10));
    results << d;
  }
  return results;
}

// Every change of the run in insertion order, each with started equal to its own at.
QVector<DeviceRecord> UpdateHistory::Changes(qint64 runId) const {
  QVector<DeviceRecord> changes;
  if (!open_) return changes;
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (!Exec(q,
            QStringLiteral("SELECT %1 FROM device_changes WHERE run_id = ? ORDER BY id")
                .arg(QLatin1String(kDeviceColumns)),
            {runId})) {
    qWarning("UpdateHistory: changes not read: %s", qPrintable(ErrorText(q.lastError())));
    return changes;
  }
  while (q.next()) changes << DeviceFrom(q);
  return changes;
}
