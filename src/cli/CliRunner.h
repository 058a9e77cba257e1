// CliRunner: runs one zefoctl command over a CliSession and writes its
// result: text or one JSON document on standard output, progress and errors
// on standard error (JSON lines with --json). Returns the exit code.
//
// UI (main) thread only. Borrows the services; owns its session for the
// duration of Run.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "cli/CliCommand.h"
#include "cli/CliServices.h"
#include "cli/CliUpdateRun.h"

class CliSession;

class CliRunner {
 public:
  struct Streams {
    std::function<void(const QByteArray&)> out;  // standard output
    std::function<void(const QByteArray&)> err;  // standard error
  };

  CliRunner(const CliServices& services, Streams streams);

  ExitCode Run(const CliCommand& command);

 private:
  ExitCode List(const CliCommand& c);
  ExitCode ServerCheck(const CliCommand& c);
  ExitCode Update(const CliCommand& c);
  ExitCode History(const CliCommand& c);

  // The devices an update run takes, in table order, and what each had.
  struct UpdatePlan {
    struct Before {
      QString build;
      QString directory;  // the remote directory the run chooses by it
    };
    QStringList macs;
    std::map<QString, Before> before;
    QString target;  // the release's version; empty for a file given by hand
  };
  // The result on standard output and the exit code; `results` is empty
  // for --check and for nothing to do.
  ExitCode ReportUpdate(const CliSession& session, const CliCommand& c, const UpdatePlan& plan,
                        const std::map<QString, CliUpdateRun::DeviceResult>& results);

  // Adapter and cache folder, as the window's start-up; false (message
  // written) when no adapter can lead to the devices.
  bool Prepare(CliSession& session, const CliCommand& c, const QString& command);
  // One error: a line on standard error and, with --json, the document on
  // standard output too, so a script always gets one.
  ExitCode Fail(const CliCommand& c, const QString& command, ExitCode code, const QString& message);
  // A progress or status line on standard error.
  void Progress(const CliCommand& c, const QJsonObject& event, const QString& text);
  void PrintDocument(const QJsonObject& document);

  CliServices services_;
  Streams streams_;
};
