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
  explicit RecordingTail(const QString& path = qEnvironmentVariable("ZEFO_SIM_RECORDING"))
      : file_(path) {
    file_.open(QIODevice::ReadOnly);
  }

  // Every event so far.
  const QList<QJsonObject>& Events() {
    if (file_.isOpen()) {
      partial_ += file_.readAll();
      const qsizetype end = partial_.lastIndexOf('\n');
      if (end >= 0) {
        for (const QByteArray& line : partial_.left(end).split('\n')) {
          const QJsonObject o = QJsonDocument::fromJson(line).object();
          if (!o.isEmpty()) events_.append(o);
        }
        partial_.remove(0, end + 1);
      }
    }
    return events_;
  }

  int LastSeq() {
    const QList<QJsonObject>& all = Events();
    return all.isEmpty() ? 0 : all.last().value(QStringLiteral("seq")).toInt();
  }

  // Events named `event` after sequence number `afterSeq`, only those about
  // `device` (by name) when one is given.
  QList<QJsonObject> Since(int afterSeq, const QString& event, const QString& device = {}) {
    QList<QJsonObject> found;
    for (const QJsonObject& e : Events()) {
      if (e.value(QStringLiteral("seq")).toInt() <= afterSeq) continue;
      if (e.value(QStringLiteral("event")).toString() != event) continue;
      if (!device.isEmpty() && e.value(QStringLiteral("device")).toString() != device) continue;
      found.append(e);
    }
    return found;
  }

 private:
  QFile file_;
  QByteArray partial_;
  QList<QJsonObject> events_;
};
