// Several runs in a row: a device started again by a newer run leaves the
// older run's follow-up (a result it had there stays counted); outcomes
// reach the newest run of their device.
#include <gtest/gtest.h>

#include "devices/DeviceTable.h"
#include "update/VerifiedRuns.h"

namespace {

TEST(VerifiedRunsTest, ADeviceBelongsToItsNewestRun) {
  DeviceTable table;
  QStringList statusLines;
  qint64 now = 0;
  VerifiedRuns runs({table, nullptr, [&] { return now; }, nullptr,
                     [&](const QString& text) { statusLines << text; }, nullptr, 30'000});
  RunInfo info;
  info.targetVersion = QStringLiteral("1.4-2105");
  const RunFollowUp::Device a{"A", "", "", "", "10.0.0.1", "1.3-2105"};
  const RunFollowUp::Device b{"B", "", "", "", "10.0.0.2", "1.3-2105"};
  const RunFollowUp::Device c{"C", "", "", "", "10.0.0.3", "1.3-2105"};

  runs.RunStarted(info, {a, b, c}, QString());
  runs.JobEnded("A", true, "ERROR! Upload failed: log-in refused");
  runs.JobEnded("B", false, "Done! Resetting, please wait!");
  runs.JobEnded("C", false, "Done! Resetting, please wait!");
  runs.Tick();
  now = 10'000;
  runs.Tick();
  // A and C are started again while B and C are still being verified.
  runs.RunStarted(info, {a, c}, QString());
  for (const char* mac : {"A", "C"}) {
    runs.JobEnded(mac, false, "Done! Resetting, please wait!");
    runs.QueryEnded(mac, "", true, "1.4-2105");
  }
  EXPECT_EQ(statusLines, QStringList{"Update finished: 2 updated to 1.4-2105"});
  EXPECT_TRUE(runs.Verifying());

  runs.QueryEnded("B", "10.0.0.2", true, "1.4-2105");
  EXPECT_EQ(statusLines.last(), QStringLiteral("Update finished: 1 updated to 1.4-2105, 1 failed"))
      << "the first run keeps A's failed attempt and leaves out C";
  EXPECT_FALSE(runs.Verifying());
}

}  // namespace
