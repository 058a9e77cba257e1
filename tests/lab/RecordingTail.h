// RecordingTail: the simulator's recording read as it grows. Each call parses
// only the lines added since the last one, so a harness on the UI thread can
// look at it often without stalling the window it measures.
//
// One thread. Owns its open file and the events read so far.
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

class RecordingTail {
 public:
  explicit RecordingTail(const QString& path = qEnvironmentVariable("ZEFO_SIM_RECORDING"));

  // Every event so far.
  const QList<QJsonObject>& Events();

  int LastSeq();

  // Events named `event` after sequence number `afterSeq`, only those about
  // `device` (by name) when one is given.
  QList<QJsonObject> Since(int afterSeq, const QString& event, const QString& device = {});

 private:
  QFile file_;
  QByteArray partial_;
  QList<QJsonObject> events_;
};
