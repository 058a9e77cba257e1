/*
 * Each Events call appends the newly written bytes to `partial_`, parses every complete line into
 * `events_` and keeps the unfinished last line for the next call; LastSeq and Since read through
 * Events, so they always see the latest lines.
 */
#include "lab/RecordingTail.h"

RecordingTail::RecordingTail(const QString& path) : file_(path) {
  // If this open fails, Events stays empty for good.
  file_.open(QIODevice::ReadOnly);
}

const QList<QJsonObject>& RecordingTail::Events() {
  if (file_.isOpen()) {
    partial_ += file_.readAll();
    // For "a\nb\nc", `end` is 3: lines a and b are parsed, "c" waits.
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

int RecordingTail::LastSeq() {
  const QList<QJsonObject>& all = Events();
  // Zero without events, so Since(LastSeq(), ...) then matches every event.
  return all.isEmpty() ? 0 : all.last().value(QStringLiteral("seq")).toInt();
}

QList<QJsonObject> RecordingTail::Since(int afterSeq, const QString& event, const QString& device) {
  QList<QJsonObject> found;
  for (const QJsonObject& e : Events()) {
    if (e.value(QStringLiteral("seq")).toInt() <= afterSeq) continue;
    if (e.value(QStringLiteral("event")).toString() != event) continue;
    if (!device.isEmpty() && e.value(QStringLiteral("device")).toString() != device) continue;
    found.append(e);
  }
  return found;
}
