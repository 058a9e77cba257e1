/*
 * Checks BatchQueryRunner against a FakePostBatch that records each request's URL in a shared log
 * and lets the test answer requests in any order. Start sends one request per device. Each answer
 * becomes a QueryOutcome passed to the handler from SetOutcomeHandler, and RunnerFixture checks
 * that the handler runs on the application's thread. Outcomes are awaited by pumping events
 * through PumpUntil, so queued deliveries get their turn.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "devices/BatchQueryRunner.h"
#include "devices/DeviceInfoQuery.h"
#include "fakes/FakePostBatch.h"
#include "support/PumpUntil.h"

namespace {

// A generous deadline, so a broken runner fails the test instead of hanging it.
constexpr int kHangGuardMs = 20000;

TZefoInfo Device(const QString& address) {
  TZefoInfo r;
  r.IpAddress = address;
  r.MAC = QStringLiteral("MAC-") + address;
  return r;
}

struct RunnerFixture {
  // The log is shared, so the test can read and answer requests after the fake has moved into the
  // runner, and even after the runner is gone.
  std::shared_ptr<FakePostBatch::Log> log = std::make_shared<FakePostBatch::Log>();
  std::unique_ptr<BatchQueryRunner> runner =
      std::make_unique<BatchQueryRunner>(std::make_unique<FakePostBatch>(log));
  QList<QueryOutcome> outcomes;
  RunnerFixture() {
    runner->SetOutcomeHandler([this](const QueryOutcome& o) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      outcomes << o;
    });
  }
  // Returns false if the count is not reached within kHangGuardMs.
  bool WaitFor(int count) {
    return PumpUntil([&] { return outcomes.size() >= count; }, kHangGuardMs);
  }
};

TEST(BatchQueryRunnerTest, OutcomesComeBackOnTheUiThreadInTheOrderQueriesEnd) {
  RunnerFixture f;
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) f.runner->Start(Device(address));
  ASSERT_EQ(f.log->urls.size(), 3);
  EXPECT_EQ(f.log->urls[1], DeviceInfoUrl(QStringLiteral("10.0.0.2")));

  // Answering in the order 1, 2, 0 means the outcomes must arrive in that order, not in the order
  // of Start.
  for (const int index : {1, 2, 0}) FakePostBatch::Answer(*f.log, index, FakePostBatch::Refused());
  ASSERT_TRUE(f.WaitFor(3));
  QStringList order;
  for (const QueryOutcome& o : f.outcomes) {
    EXPECT_EQ(o.result, QueryOutcome::Result::Failed);
    order << o.record.IpAddress;
  }
  EXPECT_EQ(order, QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.1"}));
}

TEST(BatchQueryRunnerTest, AnswersBecomeRecordsOrDocumentErrorsWithTheirReason) {
  // A complete document with every entry the runner reads; system_pos 2 is expected to come back
  // as Position 3, one higher.
  const QByteArray document =
      R"({"mac":"00:1B:2C:3D:4E:5F","serial":"8112345","build_info":"1.4-2105",)"
      R"("fpga_firmware":"F","filterversion":"V","sv_firmware":"S","sw_firmware":"W",)"
      R"("amp_firmware":"A","system_length":4,"system_pos":2,"system_master_id":"m",)"
      R"("user_length":0,"user_pos":0,"user_master_id":"u"})";
  const struct {
    const char* name;
    QByteArray body;
    QueryOutcome::Result result;
    DocumentProblem problem;
    const char* missingEntry;
  } cases[] = {
      {"document", document, QueryOutcome::Result::Succeeded, DocumentProblem::Unreadable, ""},
      {"not json", "not json", QueryOutcome::Result::DocumentError, DocumentProblem::NotJson, ""},
      {"entry missing", R"({"mac":"x"})", QueryOutcome::Result::DocumentError,
       DocumentProblem::MissingEntry, "serial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerFixture f;
    f.runner->Start(Device(QStringLiteral("10.0.0.1")));
    FakePostBatch::Answer(*f.log, 0, FakePostBatch::Body(c.body));
    ASSERT_TRUE(f.WaitFor(1));
    const QueryOutcome& o = f.outcomes[0];
    EXPECT_EQ(o.result, c.result);
    // The document's own "mac" entry does not replace the MAC taken from the announcement.
    EXPECT_EQ(o.record.MAC, "MAC-10.0.0.1");  // the announcement's MAC stays
    if (c.result == QueryOutcome::Result::Succeeded) {
      EXPECT_EQ(o.record.SrNr, "8112345");
      EXPECT_EQ(o.record.Position, 3);
    } else {
      // In the success case, problem and missingEntry are only placeholders and are not checked.
      EXPECT_EQ(o.problem, c.problem);
      EXPECT_EQ(o.missingEntry, QString::fromLatin1(c.missingEntry));
    }
  }
}

TEST(BatchQueryRunnerTest, NothingIsDeliveredAfterDestruction) {
  RunnerFixture f;
  f.runner->Start(Device(QStringLiteral("10.0.1.1")));
  f.runner->Start(Device(QStringLiteral("10.0.1.2")));
  FakePostBatch::Answer(*f.log, 0, FakePostBatch::Refused());  // queued to the UI thread
  // Destroying the runner before events are processed must drop the queued outcome of request 0,
  // and request 1, answered afterwards, must reach nobody.
  f.runner.reset();
  EXPECT_TRUE(f.log->destroyed) << "the runner owns its batch";
  FakePostBatch::Answer(*f.log, 1, FakePostBatch::Refused());
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.outcomes.isEmpty());
}

}  // namespace
