// zefoctl's commands over fake services: what ends a command before its
// work (no adapter, the discovery port taken, no firmware) gives exit 3, its
// reason on standard error, with --json one document on standard output, and
// sends nothing it should not; the server check tells the cache apart.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <stdexcept>

#include "cli/CliRunner.h"
#include "devices/FirmwareVersion.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDownloadClient.h"
#include "fakes/FakeJobStarter.h"
#include "fakes/FakeQueryRunner.h"
#include "fakes/FakeUdpSocket.h"
#include "history/UpdateHistory.h"
#include "platform/WorkerThread.h"

namespace {

// The Rig places the release info and the firmware under this base URL, and also hands the same
// URL to the runner as updateServerBaseUrl.
const QString kBase = QStringLiteral("http://updates.test/RX58-Remote-Updater/ZEFO_Firmware/");

// The services of one zefoctl run: a computer with one wired adapter, an
// update server with a release and its firmware, no devices.
struct Rig {
  // The computer has loopback plus one wired adapter; the "only loopback" case removes the last
  // entry to leave loopback alone.
  Rig() {
    adapters.adapters = {
        {QStringLiteral("LOOPBACK"), QStringLiteral("lo"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("ETHERNET"), QStringLiteral("eth0"), QStringLiteral("10.0.0.5")}};
    // The info lines are CRLF-separated. The build info 1.5.0 with minor 12 becomes the target
    // version 1.5.0-12 that the later tests expect.
    server.insert(kBase + QStringLiteral("ZEFOInfo"),
                  "Blocked=false\r\nZEFO T4 Build Info=1.5.0\r\nZEFO T4 Build Minor=12\r\n"
                  "ZEFO T4 FileName=fw.zefo\r\nZEOF T4 FileSize=5\r\n");
    // The firmware body is the five bytes "12345", matching the size of 5 in the info file.
    server.insert(kBase + QStringLiteral("fw.zefo"), "12345");
  }

  // Output from any earlier call is cleared first, so Document() reads only this run. The services
  // are rebuilt on every call from the Rig's current fields, so a changed server, starter or
  // history applies to the next Run.
  ExitCode Run(CliCommand command) {
    out.clear();
    err.clear();
    // With designated initializers, C++ requires the fields to appear in the order CliServices
    // declares them.
    CliServices services{.fileSystem = fs,
                         .adapters = adapters,
                         .discoverySocket = socket,
                         .queries = queries,
                         .makeHttpClient =
                             [this](std::function<bool()>) {
                               auto client = std::make_unique<FakeDownloadClient>();
                               // Each client receives a copy of the server map as it is when the
                               // client is made, and clients counts how many were requested.
                               client->bodies = server;
                               ++clients;
                               return std::unique_ptr<HttpClient>(std::move(client));
                             },
                         .startJob = starter ? starter
                                             : [this](const UpdateRun::JobRequest&,
                                                      const UpdateRun::JobHandlers&) {
                                                 ++jobsStarted;
                                                 return std::unique_ptr<WorkerThread>();
                                               },
                         .updateServerBaseUrl = kBase,
                         .history = history,
                         .verificationDeadlineMs = verificationDeadlineMs};
    // The runner's two writers append standard output to out and standard error to err.
    CliRunner runner(services, {[this](const QByteArray& b) { out += b; },
                                [this](const QByteArray& b) { err += b; }});
    return runner.Run(command);
  }

  // Update commands target all outdated devices. A one-second wait keeps discovery short in these
  // tests, and the update test itself turns check off.
  static CliCommand Command(CliCommand::Verb verb, bool json) {
    CliCommand c;
    c.verb = verb;
    c.json = json;
    c.allOutdated = verb == CliCommand::Verb::Update;
    c.check = true;
    c.waitSeconds = 1;
    return c;
  }

  // If out is not one JSON object, fromJson gives a null document and object() an empty one, so
  // every lookup then returns a default value.
  QJsonObject Document() const { return QJsonDocument::fromJson(out).object(); }

  TempFileSystem fs;
  FakeAdapterList adapters;
  FakeUdpSocket socket;
  FakeQueryRunner queries;
  QMap<QString, QByteArray> server;
  int clients = 0;
  int jobsStarted = 0;
  UpdateRun::JobStarter starter;  // empty: one that counts and starts nothing
  // Null here means the runner gets no history; the history test shows this ends the history
  // command with exit 3.
  UpdateHistory* history = nullptr;
  // The update test shortens this deadline to 300 ms so that a device that never comes back ends
  // its run quickly.
  qint64 verificationDeadlineMs = RestartVerification::kDeadlineMs;
  QByteArray out, err;
};

TEST(CliRunner, WhatEndsACommandEarlyGivesExit3AndOneDocument) {
  using Verb = CliCommand::Verb;
  struct Case {
    const char* name;
    Verb verb;
    std::function<void(Rig&)> arrange;
    const char* error;
    bool serverAsked;
  };
  // Each case changes a fresh Rig before its runs: it drops the wired adapter, makes the socket
  // fail to open, or empties the server.
  const Case cases[] = {
      {"only loopback", Verb::List, [](Rig& t) { t.adapters.adapters.removeLast(); },
       "no usable network adapter", false},
      {"discovery port taken", Verb::Update, [](Rig& t) { t.socket.failActivation = true; },
       "the discovery port 9454 cannot be opened (is another updater running?)", true},
      {"no server, no cache", Verb::Update, [](Rig& t) { t.server.clear(); },
       "no firmware available (no_server): No server found. Select Update File manually.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    c.arrange(t);
    // Both output modes run on the same Rig, so the socket, client and job counts checked after
    // this loop cover both runs.
    for (bool json : {false, true}) {
      EXPECT_EQ(t.Run(Rig::Command(c.verb, json)), ExitCode::NoResource);
      // The reason is the last line on standard error, after any status lines.
      const QByteArray last = t.err.trimmed().split('\n').last();
      if (json) {
        // With --json, standard error carries one JSON event per line, and the last one is the
        // error event.
        const QJsonObject event = QJsonDocument::fromJson(last).object();
        EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("error"));
        EXPECT_EQ(event.value(QStringLiteral("text")).toString(), QLatin1String(c.error));
      } else {
        EXPECT_EQ(last, QByteArray("zefoctl: ") + c.error);
      }
      if (json) {
        // Standard output holds a single result document: the same reason, exit_code 3, failed set
        // and changed cleared.
        const QJsonObject doc = t.Document();
        EXPECT_EQ(doc.value(QStringLiteral("error")).toString(), QLatin1String(c.error));
        EXPECT_EQ(doc.value(QStringLiteral("exit_code")).toInt(), 3);
        EXPECT_TRUE(doc.value(QStringLiteral("failed")).toBool());
        EXPECT_FALSE(doc.value(QStringLiteral("changed")).toBool());
      } else {
        EXPECT_TRUE(t.out.isEmpty());
      }
    }
    // No case may send anything on the discovery socket. The server is asked only when adapter
    // selection has passed, so "only loopback" makes no HTTP client.
    EXPECT_TRUE(t.socket.sent.isEmpty());
    EXPECT_EQ(t.clients > 0, c.serverAsked);
    EXPECT_EQ(t.jobsStarted, 0);
  }
}

TEST(CliRunner, ServerCheckTellsTheServerFromTheCache) {
  Rig t;
  const struct {
    bool serverUp;
    const char* outcome;
  } steps[] = {{true, "ready"}, {false, "cache"}};
  // The working server map is saved so that each step can restore it or empty it.
  const QMap<QString, QByteArray> upServer = t.server;
  // Both steps share one Rig and run in order: first the server is up, then it is empty, and the
  // second step must then report "cache" with the same status and file name.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.outcome);
    t.server = step.serverUp ? upServer : QMap<QString, QByteArray>();
    ASSERT_EQ(t.Run(Rig::Command(CliCommand::Verb::ServerCheck, true)), ExitCode::Ok)
        << t.err.constData();
    const QJsonObject s = t.Document().value(QStringLiteral("server")).toObject();
    EXPECT_EQ(s.value(QStringLiteral("outcome")).toString(), QLatin1String(step.outcome));
    EXPECT_EQ(s.value(QStringLiteral("status")).toString(),
              QStringLiteral("Server Download ready"));
    EXPECT_TRUE(
        s.value(QStringLiteral("firmware_file")).toString().endsWith(QStringLiteral("fw.zefo")));
    EXPECT_FALSE(t.Document().value(QStringLiteral("failed")).toBool());
  }
  EXPECT_TRUE(t.socket.sent.isEmpty());  // the check alone probes nothing
}

// An announcement of the device 00:1B:2C:3D:4E:<last>.
QByteArray AnnouncementFor(quint8 last, const QByteArray& name) {
  // The prefix is followed by the five fixed MAC bytes and then last, so last = 1 gives
  // 00:1B:2C:3D:4E:01. The fixed bytes, the name and a terminating zero come after that.
  QByteArray a("INX_DR");
  a += QByteArray::fromHex("001b2c3d4e") + char(last);
  a += QByteArray(2, '\0') + char(0) + char(1) + QByteArray(12, '\0') + name + '\0';
  return a;
}

// Two devices older than the release answer discovery; how their jobs end
// and what each reports after its restart decide each result, its
// verification, the exit code and what the history records.
TEST(CliRunner, UpdateResultsFollowTheVerificationAndAreRecorded) {
  using R = JobOutcome::Result;
  // After says what the second device reports once its job has ended: the target build, its old
  // build, or nothing.
  enum class After { Target, OldBuild, Silent };  // the second device after its job
  const struct {
    const char* name;
    bool jobsStart;
    R first, second;
    After after;
    ExitCode code;
    const char* secondResult;
    const char* secondVerification;
    const char* secondError;
    const char* secondStage;  // its result in the history
  } cases[] = {
      {"no job can start", false, R::Succeeded, R::Succeeded, After::Target, ExitCode::AllFailed,
       "failed", "job_failed", "ERROR! Update could not start", "failed"},
      {"one installs, one fails", true, R::Succeeded, R::UploadFailed, After::Target,
       ExitCode::SomeFailed, "failed", "job_failed", "ERROR! Upload failed: no answer", "failed"},
      {"both back with the target", true, R::Succeeded, R::Succeeded, After::Target, ExitCode::Ok,
       "updated", "verified", nullptr, "verified"},
      {"one back with its old build", true, R::Succeeded, R::Succeeded, After::OldBuild,
       ExitCode::SomeFailed, "failed", "still_old", "ERROR! Still 1.3-2000 after restart",
       "failed"},
      {"one never back", true, R::Succeeded, R::Succeeded, After::Silent, ExitCode::SomeFailed,
       "not_back", "no_answer", "ERROR! No answer after restart", "not back"},
  };
  // These are the MACs of the announcements made with last bytes 1 and 2.
  const QString first = QStringLiteral("00:1B:2C:3D:4E:01");
  const QString second = QStringLiteral("00:1B:2C:3D:4E:02");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    // The history database sits in the fake file system's appData, which lets it be reread after
    // the run.
    UpdateHistory history(t.fs.appData + QStringLiteral("/ZEFO_History/updates.sqlite"));
    t.history = &history;
    // With 300 ms, the Silent case gives up waiting for the second device quickly.
    t.verificationDeadlineMs = 300;
    FakeJobStarter jobs;
    // When jobs cannot start, every start request throws, so both devices fail before any job
    // runs.
    t.starter = c.jobsStart
                    ? jobs.Starter()
                    : UpdateRun::JobStarter(
                          [](const UpdateRun::JobRequest&,
                             const UpdateRun::JobHandlers&) -> std::unique_ptr<WorkerThread> {
                            throw std::runtime_error("no thread");
                          });
    // The LAN and the jobs, played while the command runs.
    bool ended = false;
    // Every 10 ms this timer plays the LAN: both devices announce themselves, every pending query
    // gets an answer, and the jobs are ended once.
    QTimer lan;
    QObject::connect(&lan, &QTimer::timeout, [&] {
      // Nothing is injected until the command has opened the discovery socket.
      if (!t.socket.IsOpen()) return;
      t.socket.Inject(AnnouncementFor(1, "Left"), QStringLiteral("10.0.0.21"));
      // In the Silent case, the second device stops announcing once the jobs have ended.
      if (!ended || c.after != After::Silent)
        t.socket.Inject(AnnouncementFor(2, "Right"), QStringLiteral("10.0.0.22"));
      while (!t.queries.started.isEmpty()) {
        TZefoInfo r = t.queries.started.first();
        const bool isSecond = r.MAC == second;
        // The silent second device's queries are dropped without an answer, which leads to
        // no_answer.
        if (ended && isSecond && c.after == After::Silent) {
          t.queries.started.removeFirst();
          continue;
        }
        r.SrNr = QStringLiteral("30101234");
        // Before the jobs end, both devices report 1.3-2000. Afterwards the first reports
        // 1.5.0-12, and the second does so only with After::Target; with OldBuild it still reports
        // 1.3-2000, which gives still_old.
        const bool restarted = ended && (!isSecond || c.after == After::Target);
        r.BuildInfo = restarted ? QStringLiteral("1.5.0-12") : QStringLiteral("1.3-2000");
        r.Version = ParseFirmwareVersion(r.BuildInfo);
        t.queries.Succeed(r);
      }
      // The jobs are ended only when both have started, and only once. The second job's text "no
      // answer" is what appears in "ERROR! Upload failed: no answer".
      if (jobs.jobs.size() == 2 && !ended) {
        ended = true;
        jobs.jobs[0].handlers.onEnd(JobOutcome{c.first, ErrorKind::Timeout, {}});
        jobs.jobs[1].handlers.onEnd(
            JobOutcome{c.second, ErrorKind::Timeout, QStringLiteral("no answer")});
      }
    });
    lan.start(10);
    CliCommand update = Rig::Command(CliCommand::Verb::Update, true);
    // Check is off here, so the command runs the real update over the played LAN.
    update.check = false;
    ASSERT_EQ(t.Run(update), c.code) << t.err.constData();

    const QJsonObject doc = t.Document();
    // The run counts as changed only when jobs actually started.
    EXPECT_EQ(doc.value(QStringLiteral("changed")).toBool(), c.jobsStart);
    EXPECT_EQ(doc.value(QStringLiteral("failed")).toBool(), c.code != ExitCode::Ok);
    QMap<QString, QJsonObject> byMac;
    for (const QJsonValue& d : doc.value(QStringLiteral("devices")).toArray())
      byMac[d[QStringLiteral("mac")].toString()] = d.toObject();
    ASSERT_EQ(byMac.size(), 2);
    const QJsonObject one = byMac.value(first);
    const QJsonObject two = byMac.value(second);
    const char* firstResult = c.jobsStart ? "updated" : "failed";
    EXPECT_EQ(one.value(QStringLiteral("result")).toString(), QLatin1String(firstResult));
    EXPECT_EQ(one.value(QStringLiteral("verification")).toString(),
              QLatin1String(c.jobsStart ? "verified" : "job_failed"));
    EXPECT_EQ(two.value(QStringLiteral("result")).toString(), QLatin1String(c.secondResult));
    EXPECT_EQ(two.value(QStringLiteral("verification")).toString(),
              QLatin1String(c.secondVerification));
    // Only the start of the error is compared, since text may follow it.
    if (c.secondError) {
      const QString error = two.value(QStringLiteral("error")).toString();
      EXPECT_TRUE(error.startsWith(QLatin1String(c.secondError))) << error.toStdString();
    }
    EXPECT_EQ(one.value(QStringLiteral("build_before")).toString(), QStringLiteral("1.3-2000"));

    // The window's history holds the run, ended, with each device's result.
    if (!c.jobsStart) continue;  // no job started: no run to record
    // A second UpdateHistory on the same path reads back what was actually written to the file.
    UpdateHistory reread(history.Path());
    ASSERT_TRUE(reread.Open());
    const QVector<RunRecord> runs = reread.Runs();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].ended.isValid());
    EXPECT_EQ(runs[0].info.targetVersion, QStringLiteral("1.5.0-12"));
    QMap<QString, QString> stages;
    // StageName gives the history's spelling, such as "not back" with a space, which differs from
    // the JSON result "not_back".
    for (const DeviceRecord& d : reread.Results(runs[0].id)) stages[d.mac] = StageName(d.stage);
    EXPECT_EQ(stages.value(first), QStringLiteral("verified"));
    EXPECT_EQ(stages.value(second), QLatin1String(c.secondStage));
  }
}

// `history` reads the window's database: the newest runs first, as many as
// asked for, a run that never ended as interrupted, each device's result,
// the same rows as text, JSON and CSV.
TEST(CliRunner, HistoryGivesTheNewestRunsWithTheirResults) {
  Rig t;
  const QString path = t.fs.appData + QStringLiteral("/ZEFO_History/updates.sqlite");
  const QDateTime start = QDateTime::currentDateTime();
  {
    // An earlier program: one run ended, a later one killed before its end.
    UpdateHistory earlier(path);
    ASSERT_TRUE(earlier.Open());
    RunInfo info;
    info.started = start;
    // A comma and quotes in the file name make the CSV quote the field and double the inner
    // quotes, as checked below.
    info.firmwareFile = QStringLiteral("fw, \"new\".zefo");
    info.targetVersion = QStringLiteral("1.5.0-12");
    const qint64 ended = *earlier.BeginRun(info);
    DeviceRecord d;
    d.mac = QStringLiteral("00:1B:2C:3D:4E:01");
    d.name = QStringLiteral("Left");
    d.buildBefore = QStringLiteral("1.3-2000");
    d.at = start;
    // The device is recorded twice in this run; the history later shows the second record, with
    // result verified, build 1.5.0-12 and "Reset OK".
    earlier.RecordDevice(ended, d);
    d.stage = DeviceStage::Verified;
    d.buildAfter = QStringLiteral("1.5.0-12");
    d.text = QStringLiteral("Reset OK");
    earlier.RecordDevice(ended, d);
    earlier.EndRun(ended, start, QStringLiteral("Update finished: 1 updated to 1.5.0-12"));
    info.started = start.addSecs(60);
    // The second run starts a minute later and is never ended, so the history lists it first and
    // marks it interrupted.
    const qint64 killed = *earlier.BeginRun(info);
    d.mac = QStringLiteral("00:1B:2C:3D:4E:02");
    d.name = QStringLiteral("Right");
    d.stage = DeviceStage::Installing;
    d.buildAfter.clear();
    d.text = QStringLiteral("Installing");
    earlier.RecordDevice(killed, d);
  }
  UpdateHistory history(path);
  t.history = &history;

  CliCommand c;
  c.verb = CliCommand::Verb::History;
  c.json = true;
  ASSERT_EQ(t.Run(c), ExitCode::Ok) << t.err.constData();
  // Runs come newest first: index 0 is the killed run and index 1 the ended one.
  QJsonArray runs = t.Document().value(QStringLiteral("runs")).toArray();
  ASSERT_EQ(runs.size(), 2);
  const QJsonObject newest = runs[0].toObject();
  const QJsonObject oldest = runs[1].toObject();
  EXPECT_TRUE(newest.value(QStringLiteral("interrupted")).toBool());
  // A run that never ended has a null ended field.
  EXPECT_TRUE(newest.value(QStringLiteral("ended")).isNull());
  EXPECT_FALSE(oldest.value(QStringLiteral("interrupted")).toBool());
  EXPECT_EQ(oldest.value(QStringLiteral("status")).toString(),
            QStringLiteral("Update finished: 1 updated to 1.5.0-12"));
  const QJsonObject right = newest[QStringLiteral("devices")][0].toObject();
  EXPECT_EQ(right.value(QStringLiteral("result")).toString(), QStringLiteral("installing"));
  EXPECT_FALSE(right.value(QStringLiteral("final")).toBool());
  EXPECT_TRUE(right.value(QStringLiteral("build_after")).isNull());
  const QJsonObject left = oldest[QStringLiteral("devices")][0].toObject();
  EXPECT_EQ(left.value(QStringLiteral("result")).toString(), QStringLiteral("verified"));
  EXPECT_EQ(left.value(QStringLiteral("build_after")).toString(), QStringLiteral("1.5.0-12"));

  // Asking for one run gives only the newest.
  c.runs = 1;
  ASSERT_EQ(t.Run(c), ExitCode::Ok);
  runs = t.Document().value(QStringLiteral("runs")).toArray();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0][QStringLiteral("id")], newest.value(QStringLiteral("id")));

  // CSV: one header, then every run's devices, newest run first.
  c.json = false;
  c.csv = true;
  c.runs = 10;
  ASSERT_EQ(t.Run(c), ExitCode::Ok);
  const QList<QByteArray> lines = t.out.split('\n');
  // Output ending in '\n' splits into the header, one row per run's device and a final empty
  // element.
  ASSERT_EQ(lines.size(), 4) << t.out.constData();  // the last one empty
  EXPECT_TRUE(lines[0].contains("Run,Run started"));
  EXPECT_TRUE(lines[1].contains("00:1B:2C:3D:4E:02,") && lines[1].contains(",installing,"));
  EXPECT_TRUE(lines[2].contains("\"fw, \"\"new\"\".zefo\"") && lines[2].contains(",verified,"));

  c.csv = false;
  ASSERT_EQ(t.Run(c), ExitCode::Ok);
  // Text mode marks the unended run as Interrupted and shows each device's build change, result
  // and text on one line.
  EXPECT_TRUE(t.out.contains("Interrupted")) << t.out.constData();
  EXPECT_TRUE(t.out.contains("1.3-2000 -> 1.5.0-12  verified  Reset OK")) << t.out.constData();

  // No history on this computer: said, exit 3.
  t.history = nullptr;
  c.json = true;
  EXPECT_EQ(t.Run(c), ExitCode::NoResource);
  EXPECT_TRUE(t.Document().value(QStringLiteral("failed")).toBool());
}

}  // namespace
