/*
 * Carries out a parsed CliCommand and returns its exit code. Run dispatches on the verb. list and
 * update first prepare a CliSession through Prepare. server-check and update run the update-server
 * check, and update then discovers devices, builds an UpdatePlan, runs CliUpdateRun for the chosen
 * MACs and passes everything to ReportUpdate. Results go to the out stream, as text or as one
 * indented JSON document. Progress, status and errors go to the err stream through Progress, as
 * plain lines or, with --json, as compact JSON lines.
 */
#include "cli/CliRunner.h"

#include <QJsonArray>
#include <map>

#include "cli/CliHelp.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliUpdateRun.h"
#include "cli/UpdateProgressPrinter.h"
#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"
#include "history/HistoryCsv.h"
#include "history/UpdateHistory.h"
#include "platform/InterruptWatch.h"
#include "platform/Terminal.h"
#include "update/RemoteDirectory.h"
#include "update/TargetVersion.h"

namespace {

using C = DeviceColumn;

// The command word written into documents; Help and Version, and any other verb, give help.
QString CommandName(CliCommand::Verb verb) {
  switch (verb) {
    case CliCommand::Verb::List:
      return QStringLiteral("list");
    case CliCommand::Verb::ServerCheck:
      return QStringLiteral("server-check");
    case CliCommand::Verb::Update:
      return QStringLiteral("update");
    case CliCommand::Verb::History:
      return QStringLiteral("history");
    default:
      return QStringLiteral("help");
  }
}

// The outcome of the check in one word, as the man page lists them.
QString OutcomeName(const CliSession::ServerCheckResult& r) {
  // Ready splits into cache or ready, depending on where the release came from. SelectManually
  // reads as no_server, and every other state as error.
  switch (r.state) {
    case Ready:
      return r.releaseFromCache ? QStringLiteral("cache") : QStringLiteral("ready");
    case Maintained:
      return QStringLiteral("maintained");
    case SelectManually:
      return QStringLiteral("no_server");
    default:
      return QStringLiteral("error");
  }
}

// The row of the device with that MAC, by position; -1 when it is gone.
int RowOf(const DeviceTable& table, const QString& mac) {
  // The first row whose MAC text equals the given one wins.
  for (int row = 0; row < table.RecordCount(); ++row)
    if (table.TextAt(row, C::MAC) == mac) return row;
  return -1;
}

// Empty text becomes JSON null.
QJsonValue TextOrNull(const QString& text) {
  return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

CliRunner::CliRunner(const CliServices& services, Streams streams)
    : services_(services), streams_(std::move(streams)) {}

// Help and version only print and succeed.
ExitCode CliRunner::Run(const CliCommand& command) {
  switch (command.verb) {
    case CliCommand::Verb::Help:
      streams_.out(CliHelp::Usage(command.helpTopic).toUtf8());
      return ExitCode::Ok;
    case CliCommand::Verb::Version:
      streams_.out(CliHelp::VersionLine().toUtf8());
      return ExitCode::Ok;
    case CliCommand::Verb::List:
      return List(command);
    case CliCommand::Verb::ServerCheck:
      return ServerCheck(command);
    case CliCommand::Verb::Update:
      return Update(command);
    case CliCommand::Verb::History:
      return History(command);
  }
  // Reached only with a verb value outside the enumeration.
  return ExitCode::Usage;
}

bool CliRunner::Prepare(CliSession& session, const CliCommand& c, const QString& command) {
  // An address from --adapter is used as given, since the parser already required it to be one of
  // this computer's. Without it, at least one usable adapter has to exist.
  if (!c.adapter.isEmpty()) {
    session.UseAdapter(c.adapter);
  } else if (session.UsableAdapterAddresses().isEmpty()) {
    // Fail has already reported the error, so the caller only returns NoResource.
    Fail(c, command, ExitCode::NoResource, QStringLiteral("no usable network adapter"));
    return false;
  }
  session.PrepareDownloadDir();
  return true;
}

ExitCode CliRunner::List(const CliCommand& c) {
  const QString command = CommandName(c.verb);
  CliSession session(services_);
  if (!Prepare(session, c, command)) return ExitCode::NoResource;
  // Loads the cached release without asking the server, so devices can be compared with it as the
  // help text describes.
  session.LoadCachedRelease();
  // Discover returns false when the discovery port cannot be opened; that is a resource problem,
  // exit code 3.
  if (!session.Discover(c.waitSeconds))
    return Fail(c, command, ExitCode::NoResource,
                QStringLiteral("the discovery port 9454 cannot be opened (is another "
                               "updater running?)"));
  // Discovery is stopped before its errors and the table are read.
  session.StopDiscovery();
  // Each query error is reported on standard error as a query_error event, and the listing still
  // succeeds.
  for (const QString& error : session.QueryErrors())
    Progress(
        c,
        {{QStringLiteral("event"), QStringLiteral("query_error")}, {QStringLiteral("text"), error}},
        error);

  const DeviceTable& table = session.Devices();
  // Text mode prints the aligned device lines and succeeds even when no device was found.
  if (!c.json) {
    streams_.out(CliOutput::DeviceLines(table).toUtf8());
    return ExitCode::Ok;
  }
  QJsonArray devices;
  for (int row = 0; row < table.RecordCount(); ++row)
    devices.append(CliOutput::DeviceJson(table, row));
  // list changes nothing, and its document never reports failure.
  QJsonObject doc = CliOutput::Document(command, false, false);
  doc.insert(QStringLiteral("release_version"), TextOrNull(session.Release().VersionText));
  doc.insert(QStringLiteral("devices"), devices);
  PrintDocument(doc);
  return ExitCode::Ok;
}

ExitCode CliRunner::ServerCheck(const CliCommand& c) {
  const QString command = CommandName(c.verb);
  // Each status text from the session is passed on as a status event.
  CliSession session(services_, [this, &c](const QString& text) {
    Progress(c,
             {{QStringLiteral("event"), QStringLiteral("status")}, {QStringLiteral("text"), text}},
             text);
  });
  // server-check uses no network adapter, so Prepare is skipped and only the cache folder is set
  // up.
  session.PrepareDownloadDir();
  const CliSession::ServerCheckResult result = session.RunServerCheck();
  // Only Ready counts, which includes a release read from the cache; in every other state no
  // firmware path is printed.
  const bool available = result.state == Ready;
  const QString outcome = OutcomeName(result);
  if (!c.json) {
    QString text = QStringLiteral("outcome: %1\n").arg(outcome);
    if (!session.Release().VersionText.isEmpty())
      text += QStringLiteral("release: %1\n").arg(session.Release().VersionText);
    text += QStringLiteral("firmware: %1\n")
                .arg(available ? session.FirmwarePath() : QStringLiteral("(none)"));
    streams_.out(text.toUtf8());
  } else {
    QJsonObject doc = CliOutput::Document(command, false, !available);
    doc.insert(
        QStringLiteral("server"),
        QJsonObject{{QStringLiteral("outcome"), outcome},
                    {QStringLiteral("status"), result.statusLine},
                    {QStringLiteral("release_version"), TextOrNull(session.Release().VersionText)},
                    {QStringLiteral("firmware_file"),
                     available ? QJsonValue(session.FirmwarePath()) : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("cache_folder"), session.DownloadDir()}});
    PrintDocument(doc);
  }
  // Without a usable release the check exits with NoResource, exit code 3.
  return available ? ExitCode::Ok : ExitCode::NoResource;
}

ExitCode CliRunner::Update(const CliCommand& c) {
  const QString command = CommandName(c.verb);
  CliSession session(services_, [this, &c](const QString& text) {
    Progress(c,
             {{QStringLiteral("event"), QStringLiteral("status")}, {QStringLiteral("text"), text}},
             text);
  });
  if (!Prepare(session, c, command)) return ExitCode::NoResource;
  // As at the window's start: the check gives the release every device is
  // compared with; a file given by hand replaces only what is sent.
  const CliSession::ServerCheckResult check = session.RunServerCheck();
  // A firmware file given by hand lets the update go on even when the check found no release.
  // Without such a file, any state other than Ready ends the command here.
  if (!c.firmware.isEmpty()) {
    session.ChooseFirmware(c.firmware);
  } else if (check.state != Ready) {
    return Fail(
        c, command, ExitCode::NoResource,
        QStringLiteral("no firmware available (%1): %2").arg(OutcomeName(check), check.statusLine));
  }
  if (!session.Discover(c.waitSeconds))
    return Fail(c, command, ExitCode::NoResource,
                QStringLiteral("the discovery port 9454 cannot be opened (is another "
                               "updater running?)"));

  // The devices of the run: the window's marks, or exactly the MACs given.
  DeviceTable& table = session.Devices();
  // Every MAC given with --mac must have been discovered. A single absent device stops the whole
  // command with a usage error, exit code 2, before anything is sent. With --all-outdated the list
  // is empty, so this check passes.
  QStringList missing;
  for (const QString& mac : c.macs)
    if (!table.Locate(C::MAC, mac)) missing.append(mac);
  if (!missing.isEmpty())
    return Fail(
        c, command, ExitCode::Usage,
        QStringLiteral("not found by discovery: %1").arg(missing.join(QStringLiteral(", "))));
  UpdatePlan plan;
  // The target version is derived from the firmware path together with the release's file name and
  // version text.
  plan.target = TargetVersionFor(session.FirmwarePath(), session.Release().FileName,
                                 session.Release().VersionText);
  for (int row = 0; row < table.RecordCount(); ++row) {
    const QString mac = table.TextAt(row, C::MAC);
    // With --all-outdated only rows in UpdateMarked are picked; with --mac exactly the given MACs
    // are picked, in table order rather than typed order.
    const bool pick =
        c.allOutdated ? table.IntegerAt(row, C::Update) == UpdateMarked : c.macs.contains(mac);
    if (!pick) continue;
    const QString build = table.TextAt(row, C::BuildInfo);
    plan.macs.append(mac);
    // The build and its remote directory are saved now, because afterwards the table shows the
    // build the device reports after its update.
    plan.before[mac] = {build, RemoteDirectoryFor(build)};
  }

  std::map<QString, CliUpdateRun::DeviceResult> results;
  // --check, or an empty plan, skips the run and leaves results empty; ReportUpdate then reports
  // would_update or that there is nothing to do.
  if (!c.check && !plan.macs.isEmpty()) {
    // The history is opened only when firmware will actually be sent.
    if (services_.history && !services_.history->IsOpen()) services_.history->Open();
    // --json gives JSON lines. Otherwise the output is terminal-style when standard error is a
    // terminal, and plain lines when it is redirected.
    const UpdateProgressPrinter::Mode mode = c.json ? UpdateProgressPrinter::Mode::Json
                                             : IsTerminal(StandardStream::Error)
                                                 ? UpdateProgressPrinter::Mode::Terminal
                                                 : UpdateProgressPrinter::Mode::Lines;
    UpdateProgressPrinter printer(mode, streams_.err);
    const QString target = plan.target;
    auto status = [this, &c](const QString& text) {
      Progress(
          c, {{QStringLiteral("event"), QStringLiteral("status")}, {QStringLiteral("text"), text}},
          text);
    };
    // As the window: a history that cannot be used is said once; the update
    // runs all the same.
    auto problem = [this, &c](const QString& message) {
      Progress(
          c,
          {{QStringLiteral("event"), QStringLiteral("status")}, {QStringLiteral("text"), message}},
          QStringLiteral("zefoctl: ") + message);
    };
    CliUpdateRun run(session, services_.startJob,
                     {session.SelectedAdapterAddress(), session.FirmwarePath(), target,
                      services_.verificationDeadlineMs},
                     services_.history, printer, {problem, status});
    // For as long as this block lasts, Ctrl-C calls Stop on the run.
    InterruptWatch interrupt([&run] { run.Stop(); });
    // Results are keyed by MAC for ReportUpdate.
    for (const CliUpdateRun::DeviceResult& r : run.Run(plan.macs)) results[r.mac] = r;
  }
  session.StopDiscovery();
  return ReportUpdate(session, c, plan, results);
}

ExitCode CliRunner::History(const CliCommand& c) {
  const QString command = CommandName(c.verb);
  UpdateHistory* history = services_.history;
  // A history that is absent or cannot be opened fails with NoResource. The message is the
  // history's own problem text when it has one, and a fixed sentence otherwise.
  if (!history || (!history->IsOpen() && !history->Open())) {
    const std::optional<QString> problem = history ? history->TakeProblem() : std::nullopt;
    return Fail(c, command, ExitCode::NoResource,
                problem.value_or(QStringLiteral("no update history is kept on this computer")));
  }
  QVector<RunWithResults> runs;
  // Takes the first c.runs runs in the order Runs returns them; the parser guarantees c.runs is at
  // least 1.
  for (const RunRecord& run : history->Runs()) {
    if (runs.size() == c.runs) break;
    runs.append({run, history->Results(run.id)});
  }
  // The parser refuses --csv and --json together. Text mode names an empty history instead of
  // printing nothing.
  if (c.csv) {
    streams_.out(RunsToCsv(runs));
  } else if (c.json) {
    QJsonArray array;
    for (const RunWithResults& run : runs) array.append(CliOutput::RunJson(run));
    QJsonObject doc = CliOutput::Document(command, false, false);
    doc.insert(QStringLiteral("history_file"), history->Path());
    doc.insert(QStringLiteral("runs"), array);
    PrintDocument(doc);
  } else if (runs.isEmpty()) {
    streams_.out("No update runs recorded yet.\n");
  } else {
    for (const RunWithResults& run : runs) streams_.out(CliOutput::RunLines(run).toUtf8());
  }
  return ExitCode::Ok;
}

ExitCode CliRunner::ReportUpdate(const CliSession& session, const CliCommand& c,
                                 const UpdatePlan& plan,
                                 const std::map<QString, CliUpdateRun::DeviceResult>& results) {
  // The devices now, with what they had before and how their update went.
  const DeviceTable& table = session.Devices();
  bool changed = false;
  bool stopped = false;
  int failures = 0;
  QJsonArray devices;
  QList<QStringList> lines;
  for (const QString& mac : plan.macs) {
    const int row = RowOf(table, mac);
    const UpdatePlan::Before& b = plan.before.at(mac);
    QJsonObject d = CliOutput::DeviceJson(table, row);
    d.insert(QStringLiteral("build_before"), b.build);
    d.insert(QStringLiteral("target_version"), TextOrNull(plan.target));
    d.insert(QStringLiteral("remote_directory"), b.directory);
    // Without a result, as under --check, the device reads would_update and its build after is
    // shown as the target.
    QString result = QStringLiteral("would_update");
    QString after = plan.target;
    QString text;
    // With a result, the build after is read from the table as it is now.
    if (const auto r = results.find(mac); r != results.end()) {
      result = CliUpdateRun::ResultName(r->second.result);
      after = table.TextAt(row, C::BuildInfo);
      text = r->second.text.simplified();
      d.insert(QStringLiteral("verification"),
               CliUpdateRun::VerificationName(r->second.verification));
      changed = changed || r->second.result == CliUpdateRun::Result::Updated;
      stopped = stopped || r->second.result == CliUpdateRun::Result::Stopped;
      // Every result other than Updated counts as a failure, Stopped included, and its text is
      // added as error.
      if (r->second.result != CliUpdateRun::Result::Updated) {
        ++failures;
        d.insert(QStringLiteral("error"), r->second.text);
      }
    }
    d.insert(QStringLiteral("result"), result);
    devices.append(d);
    // Under --check the result column shows where the firmware would go: the remote directory, or
    // (log-in directory) when that is empty.
    const QString where =
        b.directory.isEmpty() ? QStringLiteral("(log-in directory)") : b.directory;
    lines.append({mac, table.TextAt(row, C::Name), table.TextAt(row, C::IpAddress),
                  (b.build.isEmpty() ? QStringLiteral("?") : b.build) + QStringLiteral(" -> ") +
                      (after.isEmpty() ? QStringLiteral("(file)") : after),
                  c.check ? where : result, text});
  }
  // Ctrl-C is never "every device failed": the run was cut short.
  const bool failed = failures > 0;
  // Example with three devices: no failures gives Ok, and three Failed give AllFailed. One Updated
  // with two Failed gives SomeFailed. Two Failed with one Stopped also gives SomeFailed, because
  // stopped rules out AllFailed. --check counts no failures, so it exits Ok.
  const ExitCode code = !failed                                      ? ExitCode::Ok
                        : (failures == plan.macs.size() && !stopped) ? ExitCode::AllFailed
                                                                     : ExitCode::SomeFailed;
  if (!c.json) {
    // An empty plan prints one sentence and exits Ok, since no failures were counted.
    if (plan.macs.isEmpty()) {
      streams_.out("Nothing to do: no device needs an update.\n");
    } else {
      streams_.out(QStringLiteral("%1 %2 device(s) with %3:\n")
                       .arg(c.check ? QStringLiteral("Would update") : QStringLiteral("Updated"))
                       .arg(plan.macs.size())
                       .arg(session.FirmwarePath())
                       .toUtf8());
      streams_.out(CliOutput::AlignedRows(lines).toUtf8());
    }
    return code;
  }
  QJsonObject doc = CliOutput::Document(CommandName(c.verb), changed, failed);
  doc.insert(QStringLiteral("check"), c.check);
  doc.insert(QStringLiteral("nothing_to_do"), plan.macs.isEmpty());
  // source is file when --firmware chose the firmware, and server otherwise.
  doc.insert(
      QStringLiteral("firmware"),
      QJsonObject{{QStringLiteral("file"), session.FirmwarePath()},
                  {QStringLiteral("source"),
                   session.ManualFirmware() ? QStringLiteral("file") : QStringLiteral("server")},
                  {QStringLiteral("release_version"), TextOrNull(session.Release().VersionText)}});
  doc.insert(QStringLiteral("devices"), devices);
  // interrupted appears only when some device ended as Stopped.
  if (stopped) doc.insert(QStringLiteral("interrupted"), true);
  PrintDocument(doc);
  return code;
}

// The message always goes to standard error, as an error event or prefixed with the program name.
// With --json, a failed document carrying the message and the exit code also goes to standard
// output, so a script reading it still gets one document on this path.
ExitCode CliRunner::Fail(const CliCommand& c, const QString& command, ExitCode code,
                         const QString& message) {
  Progress(c,
           {{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("text"), message}},
           QStringLiteral("zefoctl: ") + message);
  if (c.json) {
    QJsonObject doc = CliOutput::Document(command, false, true);
    doc.insert(QStringLiteral("error"), message);
    doc.insert(QStringLiteral("exit_code"), static_cast<int>(code));
    PrintDocument(doc);
  }
  return code;
}

// Compact JSON keeps each event on one line of standard error; in text mode the plain text is
// written instead.
void CliRunner::Progress(const CliCommand& c, const QJsonObject& event, const QString& text) {
  if (c.json) {
    streams_.err(CliOutput::Compact(event) + '\n');
  } else {
    streams_.err((text + QLatin1Char('\n')).toUtf8());
  }
}

// Results go to standard output as indented JSON.
void CliRunner::PrintDocument(const QJsonObject& document) {
  streams_.out(CliOutput::Indented(document));
}
