/*
 * Tests ThreadPoolQueryRunner with HTTP clients whose answers the test controls. Gates holds one
 * semaphore per device address, and each GatedClient::Post waits on the semaphore for its URL's
 * address. Every test builds a runner from a client factory, sets an outcome handler, starts
 * queries and pumps the UI event loop until the expected outcomes arrive. The tests check that
 * outcomes arrive on the UI thread in the order queries end, that document errors carry their
 * reason, and that destroying the runner aborts hanging queries and delivers nothing.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <map>

#include "devices/ThreadPoolQueryRunner.h"
#include "fakes/CannedHttpClient.h"
#include "support/PumpUntil.h"

namespace {

// A generous deadline, so a broken runner fails the test instead of hanging it.
constexpr int kHangGuardMs = 20000;

// Bounds every wait by kHangGuardMs; callers assert the result, so a deadline that runs out fails
// the test.
bool PumpUntil(const std::function<bool()>& done) {
  return ::PumpUntil(done, kHangGuardMs);
}

// Devices whose answers the test releases one by one, by address. A device
// that is never released hangs until the client is asked to abort.
struct Gates {
  QMutex mutex;
  std::map<QString, std::unique_ptr<QSemaphore>> byAddress;
  QSemaphore& For(const QString& url) {
    QMutexLocker lock(&mutex);
    const QString address = url.section('/', 2, 2);
    auto& gate = byAddress[address];
    if (!gate) gate = std::make_unique<QSemaphore>();
    return *gate;
  }
};

class GatedClient : public CannedHttpClient {
 public:
  GatedClient(Gates& gates, std::function<bool()> abort)
      : gates_(gates), abort_(std::move(abort)) {}
  QByteArray Post(const QString& url, int, qint64) override {
    QSemaphore& gate = gates_.For(url);
    // Polls in 5 ms slices so an abort request is noticed while the gate stays closed. Once the
    // gate is released, Post throws a network error, which the first test expects to see as
    // Result::Failed.
    while (!gate.tryAcquire(1, 5)) {
      if (abort_()) throw PlatformError(ErrorKind::Aborted, QStringLiteral("aborted"));
    }
    throw PlatformError(ErrorKind::Network, QStringLiteral("refused"));
  }

 private:
  Gates& gates_;
  std::function<bool()> abort_;
};

TZefoInfo Device(const QString& address) {
  TZefoInfo r;
  r.IpAddress = address;
  r.MAC = QStringLiteral("MAC-") + address;
  return r;
}

TEST(ThreadPoolQueryRunnerTest, OutcomesComeBackOnTheUiThreadInTheOrderQueriesEnd) {
  Gates gates;
  QStringList order;
  ThreadPoolQueryRunner runner([&](std::function<bool()> abort) {
    return std::make_unique<GatedClient>(gates, std::move(abort));
  });
  runner.SetOutcomeHandler([&](const QueryOutcome& o) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(o.result, QueryOutcome::Result::Failed);
    order << o.record.IpAddress;
  });
  runner.Start(Device("10.0.0.1"));
  runner.Start(Device("10.0.0.2"));
  runner.Start(Device("10.0.0.3"));

  // The gates are released in the order 2, 3, 1, and each outcome is awaited before the next
  // release, so the recorded order is the order in which queries end.
  gates.For("http://10.0.0.2/").release();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 1; }));
  gates.For("http://10.0.0.3/").release();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  gates.For("http://10.0.0.1/").release();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.1"}));
}

TEST(ThreadPoolQueryRunnerTest, DocumentErrorsCarryTheirReason) {
  const struct {
    const char* body;
    DocumentProblem problem;
    const char* missingEntry;
  } cases[] = {
      {"not json", DocumentProblem::NotJson, ""},
      {"{\"mac\":\"x\"}", DocumentProblem::MissingEntry, "serial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    QList<QueryOutcome> outcomes;
    const QByteArray body(c.body);
    // Every client answers with this case's body, so the query fails on the document rather than
    // on the network.
    ThreadPoolQueryRunner runner(
        [body](std::function<bool()>) { return std::make_unique<CannedHttpClient>(body); });
    runner.SetOutcomeHandler([&](const QueryOutcome& o) { outcomes << o; });
    runner.Start(Device("10.0.0.1"));
    ASSERT_TRUE(PumpUntil([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes[0].result, QueryOutcome::Result::DocumentError);
    EXPECT_EQ(outcomes[0].problem, c.problem);
    EXPECT_EQ(outcomes[0].missingEntry, QString::fromLatin1(c.missingEntry));
    EXPECT_EQ(outcomes[0].record.MAC, "MAC-10.0.0.1");
  }
}

TEST(ThreadPoolQueryRunnerTest, DestructionAbortsHangingQueriesAndDeliversNothing) {
  Gates gates;
  std::atomic<int> clientsMade{0};
  int delivered = 0;
  {
    ThreadPoolQueryRunner runner([&](std::function<bool()> abort) {
      ++clientsMade;
      return std::make_unique<GatedClient>(gates, std::move(abort));
    });
    runner.SetOutcomeHandler([&](const QueryOutcome&) { ++delivered; });
    for (int i = 1; i <= 40; ++i) runner.Start(Device(QStringLiteral("10.0.1.%1").arg(i)));
    // Waits until the runner has made exactly kMaxParallelQueries clients, so the pool is full and
    // the remaining queries are still queued.
    ASSERT_TRUE(
        PumpUntil([&] { return clientsMade == ThreadPoolQueryRunner::kMaxParallelQueries; }));
    gates.For("http://10.0.1.1/").release();  // one ends, its outcome may be queued
  }  // returns because the hanging clients see the abort request
  // Processes pending events after the runner is gone, so any outcome posted by the released query
  // would reach the handler here.
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
  EXPECT_LE(clientsMade, 33) << "queued queries were dropped, not started";
}

}  // namespace
