// UpdateProgressPrinter: an update run's progress on standard error. On a
// terminal one line per device that is redrawn in place (a few times a
// second at most); elsewhere plain lines, or one JSON object per line with
// --json. Off a terminal a device's line is repeated only when its state
// changes, its run ends, or a second has passed, so a log of a large fleet
// stays readable.
//
// UI (main) thread only; the redraw timer runs there. Writes through the
// function it is given.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>

class UpdateProgressPrinter {
 public:
  enum class Mode { Terminal, Lines, Json };
  struct Device {
    QString mac;
    QString name;
    QString ip;
  };

  // `minLineIntervalMs`: how often an unchanged state may repeat its line
  // off a terminal (0 in tests: every report).
  UpdateProgressPrinter(Mode mode, std::function<void(const QByteArray&)> write,
                        int minLineIntervalMs = 1000);

  // The run's devices, in the order they are shown.
  void Start(const QList<Device>& devices);
  // A report of the device's job: its progress text and UpdateState.
  void Report(const QString& mac, const QString& text, int state);
  // The device's result, in a word ("updated", "failed", ...), and its text.
  void Ended(const QString& mac, const QString& result, const QString& text);
  // Draws what is pending; afterwards nothing more is drawn.
  void Finish();

 private:
  struct Line {
    Device device;
    QString text;
    int state = -1;
    QString result;
    bool dirty = false;
    QElapsedTimer lastWritten;
  };
  Line* Find(const QString& mac);
  void Emit(Line& line, const QString& event);
  void Redraw();
  QString Describe(const Line& line) const;

  Mode mode_;
  std::function<void(const QByteArray&)> write_;
  int minLineIntervalMs_;
  QList<Line> lines_;
  QTimer redrawTimer_;
  bool drawn_ = false;  // the block of lines is on the terminal
  bool finished_ = false;
};
