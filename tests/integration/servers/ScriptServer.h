// ScriptServer: runs one of the Python test servers in this folder for the
// length of a test. The script prints "PORT <n>" (or its own first line)
// when it listens on 127.0.0.1 and serves until its standard input closes, so it also ends when
// the test process dies. Test thread only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// Started with fork and exec rather than QProcess: Qt starts a child with
// vfork semantics, which ThreadSanitizer does not follow, and the sanitizer
// then reports races in this process that are none (its record of the test
// thread's locks is lost).
class ScriptServer {
 public:
  ScriptServer(const QString& script, const QStringList& arguments) {
    std::vector<std::string> args{Python().toStdString(),
                                  (ServersDir() + QLatin1Char('/') + script).toStdString()};
    for (const QString& a : arguments) args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int toServer[2], fromServer[2];
    if (pipe2(toServer, O_CLOEXEC) != 0) return;
    if (pipe2(fromServer, O_CLOEXEC) != 0) {
      close(toServer[0]);
      close(toServer[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toServer[0], STDIN_FILENO);
      dup2(fromServer[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(toServer[0]);
    close(fromServer[1]);
    input_ = toServer[1];
    output_ = fromServer[0];
    if (pid_ < 0) return;
    firstLine_ = ReadLine(10000);
    if (firstLine_.rfind("PORT ", 0) == 0) port_ = quint16(std::stoul(firstLine_.substr(5)));
  }

  // The server ends when its standard input closes.
  ~ScriptServer() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      int status = 0;
      for (int waited = 0; waited < 5000; waited += 10) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        usleep(10000);
      }
      if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (output_ >= 0) close(output_);
  }

  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  // 0 when the server did not start.
  quint16 port() const { return port_; }
  // What the server printed when ready (a server with several ports prints
  // them all there); empty when it did not start.
  const std::string& firstLine() const { return firstLine_; }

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

  // The server's first line of output, without its line end.
  std::string ReadLine(int timeoutMs) {
    std::string line;
    char c = 0;
    pollfd fd{output_, POLLIN, 0};
    while (poll(&fd, 1, timeoutMs) > 0 && read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  quint16 port_ = 0;
  std::string firstLine_;
};
