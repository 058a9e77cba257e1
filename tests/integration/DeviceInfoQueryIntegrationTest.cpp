/*
 * Checks the device-info query against a loopback server that starts once per suite and reports,
 * on its first output line, a JSON object mapping each behaviour to a port. The tests move from a
 * single QueryDeviceInfo call, to the BatchQueryRunner and DeviceDiscovery built on a real
 * CurlPostBatch, to the batch alone. Batch answers arrive on the batch's own thread, so Answers
 * guards its log with a mutex. Tests wait with PumpUntil, which gives up after kHangGuardMs so
 * that a hang fails the test instead of blocking it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTcpServer>
#include <QThread>

#include "devices/BatchQueryRunner.h"
#include "devices/DeviceDiscovery.h"
#include "devices/DeviceInfoQuery.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "fakes/FakeUdpSocket.h"
#include "integration/servers/ScriptServer.h"
#include "platform/CurlHttpClient.h"
#include "platform/CurlPostBatch.h"
#include "platform/PlatformError.h"
#include "support/PumpUntil.h"

namespace {

// One loopback device-info server for the whole suite, with a port per behaviour.
class DeviceInfoQueryIntegrationTest : public ::testing::Test {
 protected:
  // If the first line is not a JSON object, ports_ stays empty, and SetUp's check for four entries
  // then fails each test.
  static void SetUpTestSuite() {
    server_ = new ScriptServer(QStringLiteral("device_info_server.py"), {});
    ports_ = QJsonDocument::fromJson(QByteArray::fromStdString(server_->firstLine())).object();
  }
  static void TearDownTestSuite() {
    delete server_;  // the server ends when its input closes
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(ports_.size(), 4) << "device-info server did not start"; }

  // An unknown behaviour name gives port 0, since toInt of a missing value is 0.
  static quint16 Port(const char* behaviour) {
    return static_cast<quint16>(ports_.value(QLatin1String(behaviour)).toInt());
  }
  // The address points the query at the loopback server. The MAC is checked again after a query to
  // show it stays unchanged.
  static TZefoInfo Loopback() {
    TZefoInfo r;
    r.Name = QStringLiteral("Stage left");
    r.IpAddress = QStringLiteral("127.0.0.1");
    r.MAC = QStringLiteral("AA:BB:CC:DD:EE:FF");
    return r;
  }

  // Static inline members let the whole suite share one server and one port map.
  static inline ScriptServer* server_ = nullptr;
  static inline QJsonObject ports_;
};

constexpr int kHangGuardMs = 30000;

// Returns false when the guard expires, which the callers turn into a failed ASSERT.
bool PumpUntil(const std::function<bool()>& done) {
  return ::PumpUntil(done, kHangGuardMs);
}

TEST_F(DeviceInfoQueryIntegrationTest, ReadsARealAnswer) {
  CurlHttpClient http;
  TZefoInfo r = Loopback();
  ASSERT_TRUE(QueryDeviceInfo(r, http, Port("ok")));
  EXPECT_EQ(r.MAC, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(r.SrNr, "8112345");
  EXPECT_EQ(r.Modell, "ZEFO K 12");
  EXPECT_EQ(r.BuildInfo, "1.4-2105");
  EXPECT_EQ(r.Version, ParseFirmwareVersion(QStringLiteral("1.4-2105")));
  EXPECT_EQ(r.FPGA, "F 2.1");
  // The value must come out without JSON quotes around it.
  EXPECT_FALSE(r.FilterVersion.contains('"')) << r.FilterVersion.toStdString();
  EXPECT_EQ(r.SvFw, "SV 3.1");
  EXPECT_EQ(r.SwFw, "SW 2.0");
  EXPECT_EQ(r.AmpFw, "AMP 1.9");
  EXPECT_EQ(r.Length, 4);
  EXPECT_EQ(r.Position, 3);
}

TEST_F(DeviceInfoQueryIntegrationTest, DeviceThatNeverAnswersFails) {
  CurlHttpClient http;
  TZefoInfo r = Loopback();
  // A failed query must leave the record unfilled.
  EXPECT_FALSE(QueryDeviceInfo(r, http, Port("hang")));
  EXPECT_TRUE(r.SrNr.isEmpty());
}

TEST_F(DeviceInfoQueryIntegrationTest, NoServiceFails) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  CurlHttpClient http;
  TZefoInfo r = Loopback();
  EXPECT_FALSE(QueryDeviceInfo(r, http, closedPort));
}

// An unreadable or incomplete document throws PlatformError instead of returning false as
// transport failures do.
TEST_F(DeviceInfoQueryIntegrationTest, UnreadableDocumentsEscapeTheQuery) {
  for (const char* behaviour : {"malformed", "missing"}) {
    SCOPED_TRACE(behaviour);
    CurlHttpClient http;
    TZefoInfo r = Loopback();
    EXPECT_THROW(QueryDeviceInfo(r, http, Port(behaviour)), PlatformError);
  }
}

class ErrorView : public DiscoveryView {
 public:
  void SetStatusLine(const QString&) override {}
  QString AdapterLabel() const override { return {}; }
  void SetAdapterLabel(const QString&) override {}
  void ShowQueryError(const QString& message) override { errors << message; }
  QStringList errors;
};

TEST_F(DeviceInfoQueryIntegrationTest, UnreadableDocumentIsShownAsASentenceNamingTheDevice) {
  const QString device = QStringLiteral("Device 127.0.0.1 (MAC AA:BB:CC:DD:EE:FF)");
  const struct {
    const char* behaviour;
    QString shown;
  } cases[] = {
      {"malformed", device + QStringLiteral(" sent information that cannot be read: it is not a "
                                            "JSON document.")},
      {"missing", device + QStringLiteral(" sent information that cannot be read: the entry "
                                          "\"user_pos\" is missing.")},
  };
  // The announcement carries the same MAC bytes and name as Loopback, so the error message can
  // name the device.
  QByteArray announcement = "INX_DR" + QByteArray::fromHex("AABBCCDDEEFF") + QByteArray(16, '\0');
  announcement += "Stage left";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    BatchQueryRunner runner(std::make_unique<CurlPostBatch>(4), Port(c.behaviour));
    DeviceTable table;
    FakeUdpSocket socket;
    ErrorView view;
    DeviceDiscovery discovery(
        table, socket, view, [] { return FirmwareVersion{}; }, runner);
    discovery.DataIn(Datagram{QString::fromLatin1(announcement), announcement,
                              QStringLiteral("127.0.0.1"), 9454});
    // The view is the only sign that the failure went through the batch and discovery. The device
    // must also stay out of the table.
    ASSERT_TRUE(PumpUntil([&] { return !view.errors.isEmpty(); }));
    EXPECT_EQ(view.errors.join(" | ").toStdString(), c.shown.toStdString());
    EXPECT_EQ(table.RecordCount(), 0);
  }
}

// Success and teardown share one outcomes list. After the second runner is destroyed, pumping
// events must add nothing, so the count stays 1.
TEST_F(DeviceInfoQueryIntegrationTest, RunnerWithTheRealBatch) {
  QList<QueryOutcome> outcomes;
  {
    BatchQueryRunner runner(std::make_unique<CurlPostBatch>(4), Port("ok"));
    runner.SetOutcomeHandler([&](const QueryOutcome& o) { outcomes << o; });
    runner.Start(Loopback());
    ASSERT_TRUE(PumpUntil([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes[0].result, QueryOutcome::Result::Succeeded);
    EXPECT_EQ(outcomes[0].record.SrNr, "8112345");
  }
  {
    // Closing while a device hangs: its request is dropped, nothing is delivered.
    BatchQueryRunner runner(std::make_unique<CurlPostBatch>(4), Port("hang"));
    runner.SetOutcomeHandler([&](const QueryOutcome& o) { outcomes << o; });
    runner.Start(Loopback());
    // Gives the request time to start, so destruction hits it while it is in flight.
    QThread::msleep(100);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(outcomes.size(), 1);
}

// What the batch's requests end with, as the batch's thread reports them.
struct Answers {
  QMutex mutex;
  QStringList log;  // "<tag> ok <bytes>" or "<tag> <ErrorKind> <message>"
  HttpPostBatch::Done For(const QString& tag) {
    return [this, tag](HttpPostBatch::Answer a) {
      QMutexLocker lock(&mutex);
      log << (a.error ? QStringLiteral("%1 %2 %3")
                            .arg(tag)
                            .arg(int(a.error->kind()))
                            .arg(a.error->message())
                      : QStringLiteral("%1 ok %2").arg(tag).arg(a.body.size()));
    };
  }
  QStringList Taken() {
    QMutexLocker lock(&mutex);
    return log;
  }
};

QString InfoUrl(quint16 port, const char* path = "/cgi-bin/zefo_webservice.cgi?action=200") {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

// The ok answer is 330 bytes: a limit of 1 << 20 or -1 (no limit) accepts it and 100 rejects it.
// /other on the same server gives 404. Answers arrive in any order, so each expected line is
// searched for.
TEST_F(DeviceInfoQueryIntegrationTest, BatchAnswersEachRequestWithItsBodyOrError) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  const auto kind = [](ErrorKind k) { return QString::number(int(k)); };
  const struct {
    const char* tag;
    QString url;
    int timeoutMs;
    qint64 maxBodyBytes;
    QString expected;
  } cases[] = {
      {"ok", InfoUrl(Port("ok")), 4000, 1 << 20, "ok ok 330"},
      {"no-limit", InfoUrl(Port("ok")), 4000, -1, "no-limit ok 330"},
      {"too-large", InfoUrl(Port("ok")), 4000, 100,
       "too-large " + kind(ErrorKind::TooLarge) + " answer too large"},
      {"status", InfoUrl(Port("ok"), "/other"), 4000, 1 << 20,
       "status " + kind(ErrorKind::Protocol) + " HTTP status 404"},
      {"refused", InfoUrl(closedPort), 4000, 1 << 20,
       "refused " + kind(ErrorKind::Network) + " connection refused"},
      {"silent", InfoUrl(Port("hang")), 300, 1 << 20,
       "silent " + kind(ErrorKind::Timeout) + " no answer"},
  };
  Answers answers;
  {
    // A limit of 8 lets all six requests run at once; the batch is destroyed only after every one
    // has answered.
    CurlPostBatch batch(8);
    for (const auto& c : cases) batch.Post(c.url, c.timeoutMs, c.maxBodyBytes, answers.For(c.tag));
    ASSERT_TRUE(PumpUntil([&] { return answers.Taken().size() == int(std::size(cases)); }));
  }
  const QStringList log = answers.Taken();
  for (const auto& c : cases) {
    EXPECT_TRUE(log.contains(c.expected)) << c.tag << ": " << log.join(" | ").toStdString();
  }
}

// With a limit of 2, the two 700 ms hangs hold both places, so "ok" must be the last of the first
// three answers. The two 60000 ms requests are then pending when the batch is destroyed. The
// destructor must return long before their time-out and deliver neither, so the log stays at
// three.
TEST_F(DeviceInfoQueryIntegrationTest, BatchRunsAtMostItsLimitAndDropsWhatRunsWhenDestroyed) {
  Answers answers;
  QElapsedTimer clock;
  {
    CurlPostBatch batch(2);
    // Two silent devices hold both places until their time-out; the third
    // request starts only then.
    batch.Post(InfoUrl(Port("hang")), 700, -1, answers.For("silent-1"));
    batch.Post(InfoUrl(Port("hang")), 700, -1, answers.For("silent-2"));
    batch.Post(InfoUrl(Port("ok")), 4000, -1, answers.For("ok"));
    ASSERT_TRUE(PumpUntil([&] { return answers.Taken().size() == 3; }));
    EXPECT_EQ(answers.Taken().last(), "ok ok 330") << answers.Taken().join(" | ").toStdString();

    // Destroyed while a request hangs with a minute to go: it is aborted.
    batch.Post(InfoUrl(Port("hang")), 60000, -1, answers.For("dropped"));
    batch.Post(InfoUrl(Port("hang")), 60000, -1, answers.For("queued"));
    QThread::msleep(100);
    // Starting the clock just before the block ends makes elapsed measure the destructor alone.
    clock.start();
  }
  EXPECT_LT(clock.elapsed(), 30000) << "the destructor waited for the time-out";
  EXPECT_EQ(answers.Taken().size(), 3) << answers.Taken().join(" | ").toStdString();
}

}  // namespace
