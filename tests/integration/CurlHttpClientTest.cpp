// The libcurl HTTP client against a loopback server with one behaviour per
// path (servers/http_behaviour_server.py).
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <optional>
#include <vector>

#include "integration/servers/ScriptServer.h"
#include "platform/CurlHttpClient.h"
#include "platform/PlatformError.h"

namespace {

// Builds the digits 0 to 9 repeated and cut to size; for 12 it repeats twice to 20 characters and
// keeps "012345678901". Tests compare served bodies with it, so it must match what the server's
// /body path sends.
QByteArray Pattern(int size) {
  return QByteArray("0123456789").repeated(size / 10 + 1).left(size);
}

// An unreadable file yields the "<missing>" marker, so a comparison fails visibly instead of
// matching an empty expectation.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE in a void helper returns only from this helper; the calling test goes on after a
// failed open.
void Write(const QString& path, const QByteArray& data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

// A port on which nothing listens.
quint16 ClosedPort() {
  // Listening on port 0 lets the system pick a free port; the probe closes when it goes out of
  // scope, so the port had a listener a moment ago and has none once this returns.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Accepts connections (the kernel completes them) and never says a word.
struct SilentListener {
  // Nothing ever accepts or reads the pending connections, so a client connects but never gets a
  // byte.
  SilentListener() { server.listen(QHostAddress::LocalHost, 0); }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }
  QTcpServer server;
};

// An empty kind means the call must succeed; an empty message skips the exact-text check.
struct Expected {
  std::optional<ErrorKind> kind = std::nullopt;  // nothing: success
  QString message = {};                          // checked when not empty
};

// Runs `call`, checking that it succeeds or fails as expected.
template <class Call>
void ExpectOutcome(const Expected& expected, Call&& call) {
  // Only PlatformError is caught, so any other exception goes on to the caller. The ASSERT in the
  // catch ends only this helper, and every failure must carry a non-empty message even when its
  // text is not checked.
  try {
    call();
    EXPECT_FALSE(expected.kind.has_value()) << "succeeded, expected a failure";
  } catch (const PlatformError& error) {
    ASSERT_TRUE(expected.kind.has_value()) << "failed: " << error.what();
    EXPECT_EQ(error.kind(), *expected.kind) << error.what();
    EXPECT_FALSE(error.message().isEmpty());
    if (!expected.message.isEmpty()) {
      EXPECT_EQ(error.message().toStdString(), expected.message.toStdString());
    }
  }
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  // A port of 0 is how ScriptServer shows that the script failed to start.
  void SetUp() override { ASSERT_NE(server_.port(), 0) << "the test server did not start"; }

  QString Url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(pathAndQuery);
  }
  // Each call probes again, so it may give a different closed port each time.
  QString ClosedUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()); }

  ScriptServer server_{QStringLiteral("http_behaviour_server.py"), {}};
  CurlHttpClient client_;
};

// The echo path answers with the method and the received body length, so "POST 0" shows that Post
// sends an empty body.
TEST_F(CurlHttpClientTest, PostSendsNoBody) {
  EXPECT_EQ(client_.Post(Url("/echo"), 5000, 1000), QByteArray("POST 0"));
}

// The limit cases bracket maxBodyBytes at exactly 5000 (accepted) and 4999 (rejected), both with
// an announced length and with a body ended by closing. The two time-out cases use 300 ms so they
// end quickly. silent is created before the table and lives through the loop.
TEST_F(CurlHttpClientTest, PostReturnsBodyOrFailsByKind) {
  SilentListener silent;
  struct Case {
    const char* name;
    QString url;
    int timeoutMs;
    qint64 maxBodyBytes;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"body at the limit", Url("/body?size=5000"), 5000, 5000, {}},
      {"close-delimited body at the limit", Url("/body?size=5000&length=0"), 5000, 5000, {}},
      {"error status",
       Url("/status?code=500"),
       5000,
       5000,
       {ErrorKind::Protocol, "HTTP status 500"}},
      {"announced body above the limit",
       Url("/body?size=5000"),
       5000,
       4999,
       {ErrorKind::TooLarge, "answer too large"}},
      {"close-delimited body above the limit",
       Url("/body?size=5000&length=0"),
       5000,
       4999,
       {ErrorKind::TooLarge, "answer too large"}},
      {"server never answers", silent.Url(), 300, 5000, {ErrorKind::Timeout, "no answer"}},
      {"body stalls", Url("/stall?size=100&send=10"), 300, 5000, {ErrorKind::Timeout}},
      {"nothing listens", ClosedUrl(), 5000, 5000, {ErrorKind::Network, "connection refused"}},
  };
  // The EXPECT_EQ inside the lambda runs only when Post returns; a throw skips it and
  // ExpectOutcome checks the error instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOutcome(c.expected, [&] {
      EXPECT_EQ(client_.Post(c.url, c.timeoutMs, c.maxBodyBytes), Pattern(5000));
    });
  }
}

class CurlGetToFileTest : public CurlHttpClientTest {
 protected:
  void SetUp() override {
    CurlHttpClientTest::SetUp();
    // Members are built in declaration order, so folder_ exists before target_ takes a path inside
    // it.
    ASSERT_TRUE(folder_.isValid());
  }
  // Hidden entries are included, so a partial or temporary file left next to the target would make
  // the listing differ.
  QStringList FolderEntries() const {
    return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir folder_;
  const QString target_ = folder_.filePath(QStringLiteral("ZEFOInfo"));
};

// A 300000-byte download over an existing "old" file must replace it and leave only the target in
// the folder, with progress ending at 100.
TEST_F(CurlGetToFileTest, SuccessReplacesTargetAndEndsAt100) {
  Write(target_, "old");
  std::vector<int> percents;
  client_.GetToFile(Url("/body?size=300000"), target_, 5000, [&](int p) { percents.push_back(p); });
  EXPECT_EQ(ReadAll(target_), Pattern(300000));
  EXPECT_EQ(FolderEntries(), QStringList{"ZEFOInfo"});
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
}

// Each failure runs twice, with and without an existing target, under a 400 ms time-out.
// Afterwards the folder must hold exactly what it held before. Removing the target at the end of
// each pass makes the "no target" pass start empty.
TEST_F(CurlGetToFileTest, FailureLeavesTargetAsItWas) {
  struct Case {
    const char* name;
    QString url;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"not found", Url("/status?code=404"), {ErrorKind::Protocol, "HTTP status 404"}},
      {"announced length cut short", Url("/cut?size=100000&send=5000"), {ErrorKind::Network}},
      {"no data", Url("/stall?size=100000&send=5000"), {ErrorKind::Timeout, "no answer"}},
      {"nothing listens", ClosedUrl(), {ErrorKind::Network, "connection refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool targetExists : {true, false}) {
      SCOPED_TRACE(targetExists ? "target exists" : "no target");
      if (targetExists) Write(target_, "old");
      ExpectOutcome(c.expected, [&] { client_.GetToFile(c.url, target_, 400, nullptr); });
      EXPECT_EQ(FolderEntries(), targetExists ? QStringList{"ZEFOInfo"} : QStringList{});
      if (targetExists) {
        EXPECT_EQ(ReadAll(target_), QByteArray("old"));
      }
      QFile::remove(target_);
    }
  }
}

// The parent folder "none" does not exist, which must surface as an Io error rather than a network
// one.
TEST_F(CurlGetToFileTest, MissingFolderIsIoError) {
  ExpectOutcome({ErrorKind::Io, "folder missing"}, [&] {
    client_.GetToFile(Url("/body?size=10"), folder_.filePath("none/file"), 5000, nullptr);
  });
}

// An 8000000-byte body, with its length either announced or not, must report percents in strictly
// rising order, starting at 0 or above and ending at 100.
TEST_F(CurlGetToFileTest, PercentOnlyWhenItChanges) {
  struct Case {
    const char* name;
    QString url;
  };
  const std::vector<Case> cases = {
      {"known size", Url("/body?size=8000000")},
      {"unknown size", Url("/body?size=8000000&length=0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> percents;
    client_.GetToFile(c.url, target_, 5000, [&](int p) { percents.push_back(p); });
    ASSERT_FALSE(percents.empty());
    // Strictly rising values within 0 to 100 allow at most 101 calls.
    EXPECT_LE(percents.size(), 101u);
    EXPECT_GE(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
  }
}

// The stall path sends 5000 of 100000 bytes and then stops. The first percent above 0 sets
// sawData, the abort check then reports true, and the 60000 ms time-out ensures only the abort can
// end the call here. The check is set before GetToFile so the download sees it.
TEST_F(CurlGetToFileTest, AbortCheckEndsStalledDownload) {
  Write(target_, "old");
  bool sawData = false;
  client_.SetAbortCheck([&] { return sawData; });
  ExpectOutcome({ErrorKind::Aborted}, [&] {
    client_.GetToFile(Url("/stall?size=100000&send=5000"), target_, 60000,
                      [&](int p) { sawData = sawData || p > 0; });
  });
  EXPECT_TRUE(sawData);
  EXPECT_EQ(ReadAll(target_), QByteArray("old"));
}

// Every event of a streamed request as one text, in order.
struct StreamLog {
  // The names array assumes the ConnectionEvent values 0, 1 and 2 are, in order, connected,
  // connect failed and disconnected.
  HttpClient::StreamEvents Events() {
    return {[this](const QString& piece) { entries.push_back("piece:" + piece); },
            [this](ConnectionEvent event, const QString& error) {
              const char* names[] = {"connected", "connect failed", "disconnected"};
              entries.push_back(QStringLiteral("status:") + names[int(event)] + "|" + error);
            }};
  }
  std::vector<QString> entries;
};

// A connected event with an empty error text; kDisconnected likewise marks a clean end.
const QString kComplete = QStringLiteral("status:connected|");
const QString kDisconnected = QStringLiteral("status:disconnected|");

TEST_F(CurlHttpClientTest, PostStreamingDeliversEachPieceAndConnectionEvents) {
  const QString nonLocal = QStringLiteral("192.0.2.1");
  struct Case {
    const char* name;
    QString url;
    QString localHost;
    std::vector<QString> events;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"pieces one by one, a character split between two",
       Url("/stream?name=install"),
       "",
       {kComplete, "piece:Update Script started\r\n", "piece:abc",
        QString::fromUtf8("piece:\xc3\xa4"
                          "def\r\n"),
        "piece:ubifs is ready\r\n", "piece:rebooting", kDisconnected},
       {}},
      {"from a chosen local address",
       Url("/whoami"),
       "127.0.0.2",
       {kComplete, "piece:127.0.0.2", kDisconnected},
       {}},
      {"error status",
       Url("/status?code=500"),
       "",
       {kComplete},
       {ErrorKind::Protocol, "HTTP status 500"}},
      {"peer drops the connection mid-answer",
       Url("/cut?size=100&send=10"),
       "",
       {kComplete, "piece:0123456789", "status:disconnected|transfer cut short"},
       {ErrorKind::Network, "transfer cut short"}},
      {"answer stalls",
       Url("/stream?name=stall"),
       "",
       {kComplete, "piece:first piece"},
       {ErrorKind::Timeout, "no answer"}},
      {"nothing listens",
       ClosedUrl(),
       "",
       {"status:connect failed|connection refused"},
       {ErrorKind::Network, "connection refused"}},
      {"local address not on this host",
       Url("/whoami"),
       nonLocal,
       {"status:connect failed|cannot use local address " + nonLocal},
       {ErrorKind::Network, "cannot use local address " + nonLocal}},
  };
  // A fresh log per case keeps entries apart; they are compared even when the call throws.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamLog log;
    ExpectOutcome(c.expected,
                  [&] { client_.PostStreaming(c.url, c.localHost, 1000, log.Events()); });
    EXPECT_EQ(log.entries, c.events);
  }
}

// Only onPiece is set, and its exception must leave PostStreaming unchanged. A later Post on the
// same client must still work.
TEST_F(CurlHttpClientTest, ExceptionFromCallbackReachesCaller) {
  HttpClient::StreamEvents events;
  events.onPiece = [](const QString&) { throw std::logic_error("handler failed"); };
  EXPECT_THROW(client_.PostStreaming(Url("/stream?name=install"), "", 5000, events),
               std::logic_error);
  // The client stays usable.
  EXPECT_EQ(client_.Post(Url("/echo"), 5000, 1000), QByteArray("POST 0"));
}

}  // namespace
