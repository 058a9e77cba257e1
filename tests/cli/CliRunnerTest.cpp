// zefoctl's commands over fake services: what ends a command before its
// work (no adapter, the discovery port taken, no firmware) gives exit 3, its
// reason on standard error, with --json one document on standard output, and
// sends nothing it should not; the server check tells the cache apart.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliRunner.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDownloadClient.h"
#include "fakes/FakeQueryRunner.h"
#include "fakes/FakeUdpSocket.h"
#include "platform/WorkerThread.h"

namespace {

const QString kBase = QStringLiteral("http://updates.test/RX58-Remote-Updater/ZEFO_Firmware/");

// The services of one zefoctl run: a computer with one wired adapter, an
// update server with a release and its firmware, no devices.
struct Rig {
  Rig() {
    adapters.adapters = {
        {QStringLiteral("LOOPBACK"), QStringLiteral("lo"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("ETHERNET"), QStringLiteral("eth0"), QStringLiteral("10.0.0.5")}};
    server.insert(kBase + QStringLiteral("ZEFOInfo"),
                  "Blocked=false\r\nZEFO T4 Build Info=1.5.0\r\nZEFO T4 Build Minor=12\r\n"
                  "ZEFO T4 FileName=fw.zefo\r\nZEOF T4 FileSize=5\r\n");
    server.insert(kBase + QStringLiteral("fw.zefo"), "12345");
  }

  ExitCode Run(CliCommand command) {
    out.clear();
    err.clear();
    CliServices services{.fileSystem = fs,
                         .adapters = adapters,
                         .discoverySocket = socket,
                         .queries = queries,
                         .makeHttpClient =
                             [this](std::function<bool()>) {
                               auto client = std::make_unique<FakeDownloadClient>();
                               client->bodies = server;
                               ++clients;
                               return std::unique_ptr<HttpClient>(std::move(client));
                             },
                         .startJob =
                             [this](const UpdateRun::JobRequest&, const UpdateRun::JobHandlers&) {
                               ++jobsStarted;
                               return std::unique_ptr<WorkerThread>();
                             },
                         .updateServerBaseUrl = kBase};
    CliRunner runner(services, {[this](const QByteArray& b) { out += b; },
                                [this](const QByteArray& b) { err += b; }});
    return runner.Run(command);
  }

  static CliCommand Command(CliCommand::Verb verb, bool json) {
    CliCommand c;
    c.verb = verb;
    c.json = json;
    c.allOutdated = verb == CliCommand::Verb::Update;
    c.check = true;
    c.waitSeconds = 1;
    return c;
  }

  QJsonObject Document() const { return QJsonDocument::fromJson(out).object(); }

  TempFileSystem fs;
  FakeAdapterList adapters;
  FakeUdpSocket socket;
  FakeQueryRunner queries;
  QMap<QString, QByteArray> server;
  int clients = 0;
  int jobsStarted = 0;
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
    for (bool json : {false, true}) {
      EXPECT_EQ(t.Run(Rig::Command(c.verb, json)), ExitCode::NoResource);
      // The reason is the last line on standard error, after any status lines.
      const QByteArray last = t.err.trimmed().split('\n').last();
      if (json) {
        const QJsonObject event = QJsonDocument::fromJson(last).object();
        EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("error"));
        EXPECT_EQ(event.value(QStringLiteral("text")).toString(), QLatin1String(c.error));
      } else {
        EXPECT_EQ(last, QByteArray("zefoctl: ") + c.error);
      }
      if (json) {
        const QJsonObject doc = t.Document();
        EXPECT_EQ(doc.value(QStringLiteral("error")).toString(), QLatin1String(c.error));
        EXPECT_EQ(doc.value(QStringLiteral("exit_code")).toInt(), 3);
        EXPECT_TRUE(doc.value(QStringLiteral("failed")).toBool());
        EXPECT_FALSE(doc.value(QStringLiteral("changed")).toBool());
      } else {
        EXPECT_TRUE(t.out.isEmpty());
      }
    }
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
  const QMap<QString, QByteArray> upServer = t.server;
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

}  // namespace
