// Verification after the restart, driven by a fake clock and fake queries:
// the outcome table of an update run's devices, the re-query cadence and the
// deadline, the target version rules and the summary line.
#include <QStringList>
#include <vector>

#include <gtest/gtest.h>

#include "update/RestartVerification.h"
#include "update/TargetVersion.h"

namespace {

// The one device every row of the table works with.
const QString kMac = QStringLiteral("00:1B:2C:3D:4E:5F");

// One thing that happens to the device, at a time in seconds after the run
// started.
struct Step {
  // JobOk and JobFail report how the installation job ended; Answer delivers the build a query
  // returned; Silent reports a query that got no answer.
  enum Kind { JobOk, JobFail, Answer, Silent } kind;
  int atSeconds;
  // Read only for Answer steps.
  QString build = {};
};

// One device's story: the firmware path sets the target version, buildBefore is what the device
// ran before, and the steps are applied at their seconds.
struct Case {
  const char* name;
  QString firmwarePath;
  QString buildBefore;
  std::vector<Step> steps;
  VerificationOutcome expected;
  QString rowText;  // empty: the row keeps its text
  // RowStateFor gives 0 for Verified and VersionUnchanged, and 1 for NoAnswer, StillOld and
  // JobFailed.
  int rowState;
};

// Release rows use a cached path whose file name equals the release's, so TargetVersionFor takes
// the release version 1.4-2105 as the target.
const QString kReleaseFile = QStringLiteral("ZEFO_T4_1.4-2105.zefo");
const QString kReleasePath = QStringLiteral("/cache/ZEFO_T4_1.4-2105.zefo");

// The clock is a settable millisecond value; each query request is recorded in asked and each
// decision in decided, so tests can see what was asked and decided without a network.
struct FakeClockAndQueries {
  qint64 now = 0;
  QStringList asked;
  std::vector<std::pair<QString, VerificationResult>> decided;
  RestartVerification Make(const QString& target,
                           qint64 deadline = RestartVerification::kDeadlineMs) {
    // The lambdas capture this, so the fake must outlive the verification it makes; in every test
    // both are locals, and the fake is declared first.
    return RestartVerification(
        target, [this] { return now; }, [this](const QString& mac) { asked << mac; },
        [this](const QString& mac, const VerificationResult& r) { decided.emplace_back(mac, r); },
        deadline);
  }
};

TEST(RestartVerificationTest, OutcomesOfARunsDevices) {
  using K = Step::Kind;
  // With a target, an answer showing it after the job gives Verified, even for a re-flash of the
  // same version. An old build after the device went silent gives StillOld, while old answers
  // before any silence decide nothing. Silence to the end gives NoAnswer. Without a target, any
  // other build gives Verified, the same build gives VersionUnchanged, and no answer gives
  // NoAnswer. A failed job gives JobFailed, and later answers are ignored.
  const std::vector<Case> cases = {
      {"release target reached after a silent restart",
       kReleasePath,
       "1.3-2105",
       {{K::JobOk, 10}, {K::Silent, 15}, {K::Silent, 20}, {K::Answer, 25, "1.4-2105"}},
       VerificationOutcome::Verified,
       "Reset OK",
       0},
      {"release target not reached after restart",
       kReleasePath,
       "1.3-2105",
       {{K::JobOk, 10}, {K::Silent, 15}, {K::Answer, 20, "1.3-2105"}, {K::Answer, 60, "1.3-2105"}},
       VerificationOutcome::StillOld,
       "ERROR! Still 1.3-2105 after restart",
       1},
      {"never back",
       kReleasePath,
       "1.3-2105",
       {{K::JobOk, 10}, {K::Silent, 15}, {K::Silent, 100}},
       VerificationOutcome::NoAnswer,
       "ERROR! No answer after restart",
       1},
      {"answered once, then silent for good",
       kReleasePath,
       "1.3-2105",
       {{K::JobOk, 10}, {K::Answer, 15, "1.3-2105"}, {K::Silent, 20}},
       VerificationOutcome::NoAnswer,
       "ERROR! No answer after restart",
       1},
      {"answers while installing, then restarts with the target",
       kReleasePath,
       "1.3-2105",
       {{K::Answer, 5, "1.3-2105"},
        {K::JobOk, 10},
        {K::Answer, 11, "1.3-2105"},
        {K::Answer, 16, "1.3-2105"},
        {K::Silent, 21},
        {K::Answer, 40, "1.4-2105"}},
       VerificationOutcome::Verified,
       "Reset OK",
       0},
      {"manual file with the version in its name, reached",
       "/home/t/ZEFO_T4_1.5-0007.zefo",
       "1.4-2105",
       {{K::JobOk, 10}, {K::Answer, 30, "1.5-0007"}},
       VerificationOutcome::Verified,
       "Reset OK",
       0},
      {"manual file with the version in its name, not reached",
       "/home/t/ZEFO_T4_1.5-0007.zefo",
       "1.4-2105",
       {{K::JobOk, 10}, {K::Answer, 30, "1.4-2105"}},
       VerificationOutcome::StillOld,
       "ERROR! Still 1.4-2105 after restart",
       1},
      {"manual file without a version, new build",
       "/home/t/special.zefo",
       "1.4-2105",
       {{K::JobOk, 10}, {K::Silent, 15}, {K::Answer, 30, "1.4-2200"}},
       VerificationOutcome::Verified,
       "Reset OK",
       0},
      {"manual file without a version, gone and back unchanged",
       "/home/t/special.zefo",
       "1.4-2105",
       {{K::JobOk, 10}, {K::Silent, 15}, {K::Answer, 30, "1.4-2105"}},
       VerificationOutcome::VersionUnchanged,
       "restarted, version unchanged",
       0},
      {"manual file without a version, never seen silent",
       "/home/t/special.zefo",
       "1.4-2105",
       {{K::JobOk, 10}, {K::Answer, 15, "1.4-2105"}, {K::Answer, 100, "1.4-2105"}},
       VerificationOutcome::VersionUnchanged,
       "restarted, version unchanged",
       0},
      {"manual file without a version, never back",
       "/home/t/special.zefo",
       "1.4-2105",
       {{K::JobOk, 10}, {K::Silent, 15}},
       VerificationOutcome::NoAnswer,
       "ERROR! No answer after restart",
       1},
      {"re-flash of the release's own version",
       kReleasePath,
       "1.4-2105",
       {{K::JobOk, 10}, {K::Answer, 15, "1.4-2105"}},
       VerificationOutcome::Verified,
       "Reset OK",
       0},
      {"job failed before the installation",
       kReleasePath,
       "1.3-2105",
       {{K::JobFail, 10}, {K::Answer, 15, "1.4-2105"}},
       VerificationOutcome::JobFailed,
       "",
       1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClockAndQueries fake;
    // A manual file with no version in its name yields an empty target, which the "without a
    // version" rows rely on.
    auto v = fake.Make(TargetVersionFor(c.firmwarePath, kReleaseFile, QStringLiteral("1.4-2105")));
    v.AddDevice(kMac, c.buildBefore);
    // Index of the first step not yet applied; a step runs only when its second equals the current
    // one, so the steps must be sorted by atSeconds.
    size_t next = 0;
    // One tick a second for five minutes, the steps in between.
    for (int second = 0; second <= 300; ++second) {
      // Seconds become the milliseconds the clock reports.
      fake.now = second * 1000;
      for (; next < c.steps.size() && c.steps[next].atSeconds == second; ++next) {
        const Step& s = c.steps[next];
        switch (s.kind) {
          case Step::JobOk:
            v.JobSucceeded(kMac);
            break;
          case Step::JobFail:
            v.JobFailed(kMac);
            break;
          case Step::Answer:
            v.Answered(kMac, s.build);
            break;
          case Step::Silent:
            v.NotAnswered(kMac);
            break;
        }
      }
      // Tick runs after that second's steps, so it already sees their effect.
      v.Tick();
    }
    // With 301 ticks, a decision made again on a later tick would show up here.
    ASSERT_EQ(fake.decided.size(), 1u) << "decided exactly once";
    const VerificationResult r = fake.decided.front().second;
    EXPECT_EQ(r.outcome, c.expected);
    // JobFailed has empty row text, so the row keeps the text the job left on it.
    EXPECT_EQ(RowTextFor(r), c.rowText);
    EXPECT_EQ(RowStateFor(r.outcome), c.rowState);
    EXPECT_TRUE(v.Finished());
  }
}

// With a 30 s deadline, 241 ticks run from 0 to 60 s after JobSucceeded at time 0.
TEST(RestartVerificationTest, AsksAtMostEveryIntervalUntilTheDeadline) {
  FakeClockAndQueries fake;
  auto v = fake.Make(QStringLiteral("1.4-2105"), 30'000);
  v.AddDevice(kMac, QStringLiteral("1.3-2105"));
  v.Tick();
  EXPECT_TRUE(fake.asked.isEmpty()) << "nothing is asked before the job has ended";
  v.JobSucceeded(kMac);
  // Ticks every 250 ms; a failed query comes back at once each time.
  for (fake.now = 0; fake.now <= 60'000; fake.now += 250) {
    const qsizetype before = fake.asked.size();
    v.Tick();
    // A reply only when a query went out models a query that fails at once; the growth of asked
    // detects each query.
    if (fake.asked.size() > before) v.NotAnswered(kMac);
  }
  // Asked at 5, 10, ... 25 s; decided at 30 s, nothing asked afterwards.
  EXPECT_EQ(fake.asked.size(), 5);
  ASSERT_EQ(fake.decided.size(), 1u);
  EXPECT_EQ(fake.decided.front().second.outcome, VerificationOutcome::NoAnswer);
  EXPECT_TRUE(v.Finished());
}

// The discovery answer at 4 s restarts the wait: with a 5 s interval, no query goes out at 8 s,
// and the next one is due at 4 + 5 = 9 s.
TEST(RestartVerificationTest, AnAnswerFromDiscoveryPostponesTheNextQuery) {
  FakeClockAndQueries fake;
  auto v = fake.Make(QStringLiteral("1.4-2105"));
  v.AddDevice(kMac, QStringLiteral("1.3-2105"));
  v.JobSucceeded(kMac);
  fake.now = 4'000;
  v.Answered(kMac, QStringLiteral("1.3-2105"));  // discovery's own query
  fake.now = 8'000;
  v.Tick();
  EXPECT_TRUE(fake.asked.isEmpty());
  fake.now = 9'000;
  v.Tick();
  EXPECT_EQ(fake.asked, QStringList{kMac});
}

// Eight devices: G's job fails, A to F answer with the target, and H stays silent until the 10 s
// deadline, so H counts as not back.
TEST(RestartVerificationTest, SummaryLineCountsEveryDevice) {
  FakeClockAndQueries fake;
  auto v = fake.Make(QStringLiteral("1.4-2105"), 10'000);
  const QStringList macs = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (const QString& m : macs) v.AddDevice(m, QStringLiteral("1.3-2105"));
  for (const QString& m : macs) m == "G" ? v.JobFailed(m) : v.JobSucceeded(m);
  // Devices without a decision keep the run unfinished.
  EXPECT_FALSE(v.Finished());
  for (const QString& m : macs.mid(0, 6)) v.Answered(m, QStringLiteral("1.4-2105"));
  v.NotAnswered(QStringLiteral("H"));
  fake.now = 10'000;
  v.Tick();
  EXPECT_TRUE(v.Finished());
  EXPECT_EQ(v.SummaryLine(),
            QStringLiteral("Update finished: 6 updated to 1.4-2105, 1 failed, 1 not back"));

  // With an empty target, "updated" carries no version. StillOld counts as failed, just as G's
  // JobFailed did above, and kinds with no devices are left out of both lines.
  EXPECT_EQ(UpdateSummaryLine({VerificationOutcome::Verified, VerificationOutcome::VersionUnchanged,
                               VerificationOutcome::StillOld},
                              QString()),
            QStringLiteral("Update finished: 1 updated, 1 unchanged, 1 failed"));
}

// The file's own name decides. If it equals the release's file name, the target is the release
// version, or empty when that version is "-". Otherwise a name in the release's form, with
// x.y-build after the prefix, gives that version, and text after the build such as "_beta" is
// dropped. A dot in place of the dash, or a version only in a folder name, gives no target.
TEST(TargetVersionTest, ReleaseOrVersionInTheFileName) {
  const struct {
    const char* path;
    const char* releaseFile;
    const char* releaseVersion;
    const char* expected;
  } cases[] = {
      {"/c/ZEFO_T4_1.4-2105.zefo", "ZEFO_T4_1.4-2105.zefo", "1.4-2105", "1.4-2105"},
      {"/c/fw.zefo", "fw.zefo", "1.4-2105", "1.4-2105"},  // the release's file: its version
      {"/c/fw.zefo", "fw.zefo", "-", ""},                 // release without a version
      {"/h/ZEFO_T4_1.5-0007.zefo", "ZEFO_T4_1.4-2105.zefo", "1.4-2105", "1.5-0007"},
      {"/h/ZEFO_T4_1.5-0007.zefo", "", "-", "1.5-0007"},
      {"/h/ZEFO_T4_11.4-2105_beta.zefo", "", "", "11.4-2105"},
      {"/h/special.zefo", "ZEFO_T4_1.4-2105.zefo", "1.4-2105", ""},
      {"/h/ZEFO_T4_1.4.2105.zefo", "", "", ""},  // not the release's form
      {"/1.4-2105/fw.zefo", "", "", ""},         // only the file's own name counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Converting to QString lets an expected empty target compare equal to an empty result.
    EXPECT_EQ(TargetVersionFor(c.path, c.releaseFile, c.releaseVersion), QString(c.expected));
  }
}

}  // namespace
