// UpdateHistory: every update run and what became of each of its devices, in
// a SQLite database (Qt SQL; no SQL type leaves this class). Append-only: a
// run, its end and each device state change are rows that are never changed
// or deleted, and each is written in its own transaction (the run's start
// together with its devices' first state), so a crash or power loss keeps
// every state already recorded. A device's result is its last
// state change in the run.
//
// When the database cannot be opened or written the store says so once
// (TakeProblem) and goes on without failing its callers: an update never
// depends on its history. A damaged file is moved aside with the date in its
// name and a new one is started; nothing is overwritten.
//
// One thread: the one that calls Open (the UI thread in the program). Owns
// its database connection.
#pragma once

#include <QSet>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

#include "history/HistoryRecords.h"

class QSqlQuery;

class UpdateHistory {
 public:
  explicit UpdateHistory(QString path);
  // The file both programs keep their runs in, below the user's data folder.
  static QString FileIn(const QString& userDataFolder) {
    return userDataFolder + QStringLiteral("/ZEFO_History/updates.sqlite");
  }
  ~UpdateHistory();
  UpdateHistory(const UpdateHistory&) = delete;
  UpdateHistory& operator=(const UpdateHistory&) = delete;

  // Opens the database, creating it (and its folder) when missing. False
  // when no history can be kept; TakeProblem then says why.
  bool Open();
  bool IsOpen() const { return open_; }
  QString Path() const { return path_; }

  // Records a new run and the first state of its devices, `started`, in one
  // transaction (the run's start is one step of all its devices: one flush
  // to disk, not one per device); its id, or nothing when it could not be
  // written.
  std::optional<qint64> BeginRun(const RunInfo& run, const QVector<DeviceRecord>& started = {});
  // Records one state change of a device of the run (one transaction).
  bool RecordDevice(qint64 runId, const DeviceRecord& state);
  // Records the firmware's SHA-256 when it was not known at the run's start.
  bool RecordFirmwareHash(qint64 runId, const QString& sha256);
  // Records the end of the run with the status line it ended with.
  bool EndRun(qint64 runId, const QDateTime& ended, const QString& summary);

  // Every run, newest first.
  QVector<RunRecord> Runs() const;
  // The result of each device of the run (its last state change), in the
  // order the devices were first recorded.
  QVector<DeviceRecord> Results(qint64 runId) const;
  // Every state change of the run, in the order recorded.
  QVector<DeviceRecord> Changes(qint64 runId) const;

  // The first problem since construction, once; afterwards nothing, so the
  // caller shows one message however often writing fails.
  std::optional<QString> TakeProblem();

 private:
  bool OpenConnection();
  void CloseConnection();
  // The database's own check; false when the file is damaged.
  bool LooksHealthy(QString* reason);
  bool MoveAside();
  bool CreateSchema();
  void Problem(const QString& message);
  void WriteFailed(const QString& what, const QString& reason);
  // One INSERT of a device state change, in whatever transaction is open.
  bool InsertDevice(qint64 runId, const DeviceRecord& state);

  QString path_;
  QString connection_;
  bool open_ = false;
  std::optional<QString> problem_;
  bool problemTaken_ = false;
  QSet<qint64> runsOfThisInstance_;
  // The device INSERT, prepared once per connection: a run's start writes
  // one per device while the window waits.
  std::unique_ptr<QSqlQuery> deviceInsert_;
};
