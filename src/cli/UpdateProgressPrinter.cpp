/*
 * Keeps one Line per device, filled by Report and Ended. On a terminal, nothing is written at
 * once: the 100 ms timer's Redraw rewrites the whole block in place, and only when a line is dirty
 * or nothing has been drawn yet. Off a terminal, Emit writes a plain or JSON line directly. Finish
 * draws one last time and makes every later call a no-op.
 */
#include "cli/UpdateProgressPrinter.h"

#include <QJsonObject>

#include "cli/CliOutput.h"

namespace {

constexpr int kRedrawIntervalMs = 100;

}  // namespace

UpdateProgressPrinter::UpdateProgressPrinter(Mode mode,
                                             std::function<void(const QByteArray&)> write,
                                             int minLineIntervalMs)
    : mode_(mode), write_(std::move(write)), minLineIntervalMs_(minLineIntervalMs) {
  redrawTimer_.setInterval(kRedrawIntervalMs);
  QObject::connect(&redrawTimer_, &QTimer::timeout, [this] { Redraw(); });
}

void UpdateProgressPrinter::Start(const QList<Device>& devices) {
  lines_.clear();
  for (const Device& d : devices) lines_.append(Line{d, {}, -1, {}, true, {}});
  if (mode_ == Mode::Terminal) {
    Redraw();
    redrawTimer_.start();
  }
}

UpdateProgressPrinter::Line* UpdateProgressPrinter::Find(const QString& mac) {
  for (Line& line : lines_)
    if (line.device.mac == mac) return &line;
  return nullptr;
}

void UpdateProgressPrinter::Report(const QString& mac, const QString& text, int state) {
  Line* line = Find(mac);
  if (!line || finished_) return;
  const bool stateChanged = line->state != state;
  line->text = text;
  line->state = state;
  line->dirty = true;
  if (mode_ == Mode::Terminal) return;  // the timer redraws
  // A state change, the line's first write or minLineIntervalMs since the last one lets it
  // through. With 1000 ms and reports every 200 ms at one state, the first report is written and
  // then about every fifth.
  if (stateChanged || !line->lastWritten.isValid() ||
      line->lastWritten.elapsed() >= minLineIntervalMs_)
    Emit(*line, QStringLiteral("progress"));
}

void UpdateProgressPrinter::Ended(const QString& mac, const QString& result, const QString& text) {
  Line* line = Find(mac);
  if (!line || finished_) return;
  line->result = result;
  line->text = text;
  line->dirty = true;
  if (mode_ != Mode::Terminal) Emit(*line, QStringLiteral("device_end"));
}

void UpdateProgressPrinter::Finish() {
  if (finished_) return;
  redrawTimer_.stop();
  if (mode_ == Mode::Terminal) Redraw();
  // Set only after the last Redraw, because Redraw returns at once once finished_ is true.
  finished_ = true;
}

void UpdateProgressPrinter::Emit(Line& line, const QString& event) {
  line.dirty = false;
  line.lastWritten.start();
  if (mode_ == Mode::Json) {
    QJsonObject o{{QStringLiteral("event"), event},
                  {QStringLiteral("mac"), line.device.mac},
                  {QStringLiteral("ip"), line.device.ip},
                  {QStringLiteral("text"), line.text},
                  {QStringLiteral("state"),
                   line.result.isEmpty() ? CliOutput::UpdateStateName(line.state) : line.result}};
    write_(CliOutput::Compact(o) + '\n');
    return;
  }
  write_((Describe(line) + QLatin1Char('\n')).toUtf8());
}

QString UpdateProgressPrinter::Describe(const Line& line) const {
  // Device texts may hold line breaks (pieces of the installation answer).
  QString text = line.text.simplified();
  // A result set by Ended wins over the state. Before any report the state is -1 and shows as
  // "waiting".
  const QString status = !line.result.isEmpty() ? line.result
                         : line.state < 0       ? QStringLiteral("waiting")
                                                : CliOutput::UpdateStateName(line.state);
  return QStringLiteral("%1 (%2)  %3  %4")
      .arg(line.device.name, line.device.ip, status, text)
      .trimmed();
}

void UpdateProgressPrinter::Redraw() {
  if (finished_ || lines_.isEmpty()) return;
  // The first call always draws, even before any report, so the waiting lines appear at once.
  bool any = !drawn_;
  for (const Line& line : lines_) any = any || line.dirty;
  if (!any) return;
  QByteArray out;
  // Back to the block's first line, then each line cleared and written anew.
  if (drawn_) out += "\x1b[" + QByteArray::number(lines_.size()) + "A";
  for (Line& line : lines_) {
    out += "\r\x1b[2K" + Describe(line).toUtf8() + '\n';
    line.dirty = false;
  }
  drawn_ = true;
  write_(out);
}
