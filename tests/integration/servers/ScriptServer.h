// ScriptServer: runs one of the Python test servers in this folder for the
// length of a test. The script prints "PORT <n>" when it listens on
// 127.0.0.1 and serves until its standard input closes, so it also ends when
// the test process dies. Test thread only.
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

class ScriptServer {
 public:
  ScriptServer(const QString& script, const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(Python(), QStringList{ServersDir() + QLatin1Char('/') + script} + arguments);
    if (!process_.waitForStarted(10000)) return;
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (line.startsWith(QLatin1String("PORT "))) port_ = quint16(line.mid(5).toUInt());
  }

  ~ScriptServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  // 0 when the server did not start.
  quint16 port() const { return port_; }

 private:
  static QString Python() {
    const QString python = qEnvironmentVariable("ZEFO_PYTHON");
    return python.isEmpty() ? QStringLiteral("/usr/bin/python3") : python;
  }

  static QString ServersDir() {
    const QString source = qEnvironmentVariable("ZEFO_SOURCE_DIR");
    return (source.isEmpty() ? QStringLiteral(ZEFO_TEST_SOURCE_DIR) : source) +
           QStringLiteral("/tests/integration/servers");
  }

  QProcess process_;
  quint16 port_ = 0;
};
