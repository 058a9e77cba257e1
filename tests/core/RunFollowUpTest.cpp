// An update run's follow-up over a DeviceTable, a real history file, a fake
// clock and fake queries: a verified device, a failed job, a device still on
// its old build and one that never comes back end with the right rows, one
// summary line, and the history holding each device's steps and result.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"
#include "history/UpdateHistory.h"
#include "update/RunFollowUp.h"

namespace {

const QString kVerified = QStringLiteral("00:00:00:00:00:0A");
const QString kUploadFails = QStringLiteral("00:00:00:00:00:0B");
const QString kStillOld = QStringLiteral("00:00:00:00:00:0C");
const QString kGone = QStringLiteral("00:00:00:00:00:0D");

class RunFollowUpTest : public ::testing::Test {
 protected:
  // SetUp gives each device a row with address 10.0.0.n (n from 1 to 4), progress "Upload 0%" and
  // state UpdateStarted, plus a matching Device entry. The ASSERT on the history stops the test
  // before any row exists if the file cannot be opened.
  void SetUp() override {
    ASSERT_TRUE(history.Open());
    int n = 0;
    for (const QString& mac : {kVerified, kUploadFails, kStillOld, kGone}) {
      table.Append();
      table.SetText(DeviceColumn::MAC, mac);
      table.SetText(DeviceColumn::IpAddress, QStringLiteral("10.0.0.%1").arg(++n));
      table.SetText(DeviceColumn::Progress, QStringLiteral("Upload 0%"));
      table.SetInteger(DeviceColumn::Update, UpdateStarted);
      table.Post();
      devices << RunFollowUp::Device{mac,
                                     "3020000" + QString::number(n),
                                     "ZEFO T4",
                                     "Speaker " + QString::number(n),
                                     QStringLiteral("10.0.0.%1").arg(n),
                                     "1.3-2105"};
    }
  }
  // Every fake writes into a fixture field. The clock returns now, each query is recorded as
  // "mac@address" in asked, status text goes to statusLines and problem messages go to problems.
  // The main test expects Finished() to turn true exactly when the clock reaches 60'000, the last
  // value passed here.
  RunFollowUp::Services Services() {
    return {table,
            &history,
            [this] { return now; },
            [this](const QString& mac, const QString& address) { asked << mac + "@" + address; },
            [this](const QString& text) { statusLines << text; },
            [this](const QString& message) { problems << message; },
            60'000};
  }
  // An ASSERT cannot be used in a function that returns a value, so a missing MAC is only
  // reported, and the reads still happen on whatever row the table is on.
  std::pair<QString, int> Row(const QString& mac) {
    EXPECT_TRUE(table.Locate(DeviceColumn::MAC, mac));
    return {table.AsText(DeviceColumn::Progress), table.AsInteger(DeviceColumn::Update)};
  }

  // dir is declared before history because history's path is built from dir, and members are
  // initialised in declaration order.
  QTemporaryDir dir;
  UpdateHistory history{dir.filePath(QStringLiteral("updates.sqlite"))};
  DeviceTable table;
  QVector<RunFollowUp::Device> devices;
  // The main test moves this clock forward in steps of 1'000 and calls Tick after each step.
  qint64 now = 0;
  QStringList asked, statusLines, problems;
};

TEST_F(RunFollowUpTest, EveryDeviceEndsWithItsResultInRowHistoryAndSummary) {
  RunInfo run;
  run.started = QDateTime::currentDateTime();
  run.targetVersion = QStringLiteral("1.4-2105");
  QFile firmware(dir.filePath(QStringLiteral("fw.zefo")));
  ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
  firmware.write("abc");
  firmware.close();
  RunFollowUp followUp(Services(), run, devices, firmware.fileName());

  // The three devices whose jobs succeed all get the same five reports, whose states go from
  // UpdateStarted to UpdateInstalling to UpdateResetting. Each job then ends with no error.
  for (const QString& mac : {kVerified, kStillOld, kGone}) {
    followUp.JobReported(mac, QStringLiteral("Upload 100%"), UpdateStarted);
    followUp.JobReported(mac, QStringLiteral("Prepare Update"), UpdateStarted);
    followUp.JobReported(mac, QStringLiteral("Update Script"), UpdateStarted);
    followUp.JobReported(mac, QStringLiteral("Please wait"), UpdateInstalling);
    followUp.JobReported(mac, QStringLiteral("Done! Resetting, please wait!"), UpdateResetting);
    followUp.JobEnded(mac, false, QStringLiteral("Done! Resetting, please wait!"));
  }
  // Passing true marks this job as failed. Its text is the failure message, and the final summary
  // counts it among the failures.
  followUp.JobEnded(kUploadFails, true, QStringLiteral("ERROR! Upload failed: log-in refused"));

  // At 6'000 all three devices react. kVerified answers from a new address but still on the old
  // build, kStillOld answers with an empty address and the old build, and kGone is silent. The
  // old-build answer from kVerified is not final, because the follow-up keeps asking it. Its
  // target build only arrives at 20'000, after the check that later queries went to 10.0.0.99.
  for (now = 1'000; now <= 70'000; now += 1'000) {
    followUp.Tick();
    if (now == 6'000) {
      // The device came back on another address: later queries go there.
      followUp.DeviceAnswered(kVerified, QStringLiteral("10.0.0.99"), QStringLiteral("1.3-2105"));
      followUp.DeviceAnswered(kStillOld, QString(), QStringLiteral("1.3-2105"));
      followUp.DeviceSilent(kGone);
    }
    if (now == 20'000) {
      EXPECT_TRUE(asked.contains(kVerified + "@10.0.0.99"));
      followUp.DeviceAnswered(kVerified, QString(), QStringLiteral("1.4-2105"));
    }
    // kStillOld and kGone are only settled when the limit is reached, so Finished() must stay
    // false on every tick before 60'000.
    EXPECT_EQ(followUp.Finished(), now >= 60'000) << now;
  }

  EXPECT_EQ(Row(kVerified), std::make_pair(QStringLiteral("Reset OK"), int(UpdateOff)));
  EXPECT_EQ(Row(kStillOld), std::make_pair(QStringLiteral("ERROR! Still 1.3-2105 after restart"),
                                           int(UpdateMarked)));
  EXPECT_EQ(Row(kGone),
            std::make_pair(QStringLiteral("ERROR! No answer after restart"), int(UpdateMarked)));
  // SetUp wrote "Upload 0%", and the row still holds it, which shows the follow-up left the failed
  // job's row untouched.
  EXPECT_EQ(Row(kUploadFails).first, QStringLiteral("Upload 0%"))
      << "the run writes a failed job's row";
  // The counts trace as follows. One device is updated (kVerified). Two failed: the upload failure
  // and kStillOld. One is not back (kGone).
  const QString summary =
      QStringLiteral("Update finished: 1 updated to 1.4-2105, 2 failed, 1 not back");
  EXPECT_EQ(statusLines, QStringList{summary});
  EXPECT_TRUE(problems.isEmpty());

  const QVector<RunRecord> runs = history.Runs();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs.front().summary, summary);
  // The firmware file's three bytes are fixed, so the digest the history keeps for the run is a
  // fixed value.
  EXPECT_EQ(runs.front().info.firmwareSha256,
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // The results come back in the same order as the devices were appended in SetUp.
  QVector<DeviceStage> results;
  for (const DeviceRecord& r : history.Results(runs.front().id)) results << r.stage;
  EXPECT_EQ(results, (QVector<DeviceStage>{DeviceStage::Verified, DeviceStage::Failed,
                                           DeviceStage::Failed, DeviceStage::NotBack}));
  // The five reports and the two answers give exactly five steps. Repeated reports in the same
  // state and the old-build answer at 6'000 therefore add no step.
  QVector<DeviceStage> steps;
  for (const DeviceRecord& r : history.Changes(runs.front().id)) {
    if (r.mac == kVerified) steps << r.stage;
  }
  EXPECT_EQ(steps, (QVector<DeviceStage>{DeviceStage::Started, DeviceStage::Uploaded,
                                         DeviceStage::Installing, DeviceStage::Restarting,
                                         DeviceStage::Verified}));
  const DeviceRecord verified = history.Results(runs.front().id).front();
  EXPECT_EQ(verified.buildAfter, QStringLiteral("1.4-2105"));
  EXPECT_EQ(verified.address, QStringLiteral("10.0.0.99"));
}

TEST_F(RunFollowUpTest, AnUnwritableHistoryCostsOneMessageAndTheRunGoesOn) {
  // A file where the history's folder should be.
  QFile blocker(dir.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Opening fails because the path needs a folder where a regular file already stands.
  UpdateHistory broken(dir.filePath(QStringLiteral("blocker/updates.sqlite")));
  EXPECT_FALSE(broken.Open());
  RunFollowUp::Services services = Services();
  services.history = &broken;
  RunInfo run;
  run.targetVersion = QStringLiteral("1.4-2105");
  RunFollowUp followUp(services, run, devices.mid(0, 1));
  // With the clock still at 0 and no Tick, the job's end plus one answer with the target build is
  // enough to finish. The run does this with no firmware path given.
  followUp.JobEnded(kVerified, false, QString());
  followUp.DeviceAnswered(kVerified, QString(), QStringLiteral("1.4-2105"));
  EXPECT_TRUE(followUp.Finished());
  EXPECT_EQ(Row(kVerified).first, QStringLiteral("Reset OK"));
  // The history is unusable for every write the run makes, yet exactly one problem message is
  // expected.
  EXPECT_EQ(problems.size(), 1);
}

}  // namespace
