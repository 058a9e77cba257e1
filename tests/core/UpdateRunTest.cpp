// UpdateRun over a DeviceTable with a recording view and fake jobs: which
// rows start jobs and with what, the buttons and state of a run, and how
// reports and ends reach the rows.
#include <QStringList>
#include <QVector>

#include <gtest/gtest.h>

#include "devices/DeviceTable.h"
#include "update/UpdateRun.h"
#include "update/UpdateRunView.h"

namespace {

class RecordingView : public UpdateRunView {
 public:
  void SetStatusLine(const QString& text) override { log << "status " + text; }
  void SetRunButtonsVisible(bool visible) override {
    buttonsVisible = visible;
    log << (visible ? "show buttons" : "hide buttons");
  }
  void ResetSelectAll() override {
    selectAllText = "Select All";
    selectAllToggle = 1;
  }
  bool UpdateInProgress() const override { return inProgress; }
  void SetUpdateInProgress(bool value) override { inProgress = value; }
  int RunningJobCount() const override { return running; }
  void SetRunningJobCount(int count) override { running = count; }
  QString SelectedAdapterAddress() const override { return "192.168.1.10"; }
  QString FirmwarePath() const override { return "/cache/ZEFO_T4_1.4-2105.zefo"; }

  QStringList log;
  bool buttonsVisible = true;
  QString selectAllText = "Deselect All";
  int selectAllToggle = 0;
  bool inProgress = false;
  int running = 0;
};

struct Row {
  QString mac, ip, build;
  int update;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  void Fill(const QVector<Row>& rows) {
    for (const Row& r : rows) {
      table.Append();
      table.SetText(DeviceColumn::MAC, r.mac);
      table.SetText(DeviceColumn::IpAddress, r.ip);
      table.SetText(DeviceColumn::BuildInfo, r.build);
      table.SetInteger(DeviceColumn::Update, r.update);
      table.Post();
    }
  }
  // Update state and progress text of the row with that MAC.
  std::pair<int, QString> RowOf(const QString& mac) {
    EXPECT_TRUE(table.Locate(DeviceColumn::MAC, mac));
    return {table.AsInteger(DeviceColumn::Update), table.AsText(DeviceColumn::Progress)};
  }
  QStringList StartedHosts() const {
    QStringList hosts;
    for (const auto& job : jobs) hosts << job.first.remoteHost;
    return hosts;
  }

  DeviceTable table;
  RecordingView view;
  QVector<std::pair<UpdateRun::JobRequest, UpdateRun::JobHandlers>> jobs;
  UpdateRun run{
      table, view,
      [this](const UpdateRun::JobRequest& request, const UpdateRun::JobHandlers& handlers) {
        jobs.append({request, handlers});
      }};
};

TEST_F(UpdateRunTest, ThreeMarkedRowsRunTogetherAndButtonsReturnAfterTheLastEnd) {
  Fill({{"m1", "10.0.0.1", "1.3-2105", 1},
        {"m2", "10.0.0.2", "1.3-2105", 0},
        {"m3", "10.0.0.3", "1.3-2105", 1},
        {"m4", "10.0.0.4", "1.3-2105", 2},
        {"m5", "10.0.0.5", "1.3-2105", 3},
        {"m6", "10.0.0.6", "1.3-2105", 4},
        {"m7", "10.0.0.7", "1.3-2105", 1}});
  run.ButtonStartUpdateClick();

  EXPECT_EQ(StartedHosts(), QStringList({"10.0.0.1", "10.0.0.3", "10.0.0.7"}));
  for (const auto& [request, handlers] : jobs) {
    EXPECT_EQ(request.localHost, "192.168.1.10");
    EXPECT_EQ(request.firmwarePath, "/cache/ZEFO_T4_1.4-2105.zefo");
  }
  EXPECT_EQ(view.running, 3);
  EXPECT_TRUE(view.inProgress);
  EXPECT_EQ(view.log, QStringList({"status Updating selected devices", "hide buttons"}));
  const QVector<std::pair<QString, int>> states = {{"m1", 2}, {"m2", 0}, {"m3", 2}, {"m4", 2},
                                                   {"m5", 3}, {"m6", 4}, {"m7", 2}};
  for (const auto& [mac, state] : states) EXPECT_EQ(RowOf(mac).first, state) << mac.toStdString();

  jobs[1].second.onEnd("10.0.0.3", "Done! Resetting, please wait!", 4);
  jobs[0].second.onEnd("10.0.0.1", "Done! Resetting, please wait!", 4);
  EXPECT_FALSE(view.buttonsVisible);
  EXPECT_TRUE(view.inProgress);
  jobs[2].second.onEnd("10.0.0.7", "Upload 41%", 2);
  EXPECT_TRUE(view.buttonsVisible);
  EXPECT_FALSE(view.inProgress);
  EXPECT_EQ(view.running, 0);
  EXPECT_EQ(view.selectAllText, "Deselect All");  // kept at the end of a run
  EXPECT_EQ(RowOf("m7").first, 4);
}

TEST_F(UpdateRunTest, RowsSortedByTheirUpdateStateAreAllStarted) {
  // Storing state 2 re-sorts the table while the run goes through it.
  table.SetIndexFieldNames("Update");
  Fill({{"m1", "10.0.0.1", "", 1},
        {"m2", "10.0.0.2", "", 0},
        {"m3", "10.0.0.3", "", 1},
        {"m4", "10.0.0.4", "", 1}});
  run.ButtonStartUpdateClick();
  EXPECT_EQ(jobs.size(), 3);
  EXPECT_EQ(view.running, 3);
}

TEST_F(UpdateRunTest, NoMarkedRowGivesTheControlsBackAtOnce) {
  Fill({{"m1", "10.0.0.1", "1.3-2105", 0}, {"m2", "10.0.0.2", "1.3-2105", 4}});
  run.ButtonStartUpdateClick();
  EXPECT_TRUE(jobs.isEmpty());
  EXPECT_EQ(view.log,
            QStringList({"status Updating selected devices", "hide buttons", "show buttons"}));
  EXPECT_FALSE(view.inProgress);
  EXPECT_EQ(view.running, 0);
  EXPECT_EQ(view.selectAllText, "Select All");
  EXPECT_EQ(view.selectAllToggle, 1);
}

TEST_F(UpdateRunTest, RemoteDirectoryFollowsTheBuildBelow14) {
  const struct {
    const char* build;
    const char* dir;
  } cases[] = {{"1.3-2105", "/update"},
               {"1.4-0001", ""},
               {"2.0-0001", ""},
               {"0.9.9.9", "/update"},
               {"", "/update"}};
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    Fill({{QString("m%1").arg(n), QString("10.0.1.%1").arg(n), c.build, 1}});
  }
  run.ButtonStartUpdateClick();
  ASSERT_EQ(jobs.size(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].build);
    EXPECT_EQ(jobs[i].first.remoteHost, QString("10.0.1.%1").arg(i + 1));
    EXPECT_EQ(jobs[i].first.remotePath, QString(cases[i].dir));
  }
}

TEST_F(UpdateRunTest, ReportsAndEndsGoToTheFirstRowWithTheAddress) {
  Fill({{"m1", "10.0.0.1", "", 1}, {"m2", "10.0.0.1", "", 0}, {"m3", "10.0.0.3", "", 0}});
  run.ButtonStartUpdateClick();
  ASSERT_EQ(jobs.size(), 1);
  const auto& job = jobs[0].second;

  job.onReport("10.0.0.1", "Upload 12%", 2);
  EXPECT_EQ(RowOf("m1"), std::make_pair(2, QString("Upload 12%")));
  job.onReport("10.0.0.1", "Please wait", 3);
  EXPECT_EQ(RowOf("m1"), std::make_pair(3, QString("Please wait")));
  EXPECT_EQ(RowOf("m2"), std::make_pair(0, QString()));

  // An address with no row (it changed meanwhile): nothing changes, the end counts.
  job.onReport("10.0.0.9", "Upload 50%", 2);
  for (const char* mac : {"m1", "m2", "m3"}) EXPECT_NE(RowOf(mac).second, "Upload 50%");
  job.onEnd("10.0.0.9", "Upload 50%", 2);
  EXPECT_EQ(view.running, 0);
  EXPECT_TRUE(view.buttonsVisible);
  EXPECT_EQ(RowOf("m1").first, 3);

  view.running = 1;  // one more end for the shared address
  job.onEnd("10.0.0.1", "Please wait", 3);
  EXPECT_EQ(RowOf("m1"), std::make_pair(4, QString("Please wait")));
  EXPECT_EQ(RowOf("m2").first, 0);
}

TEST_F(UpdateRunTest, StartDuringARunDoesNothing) {
  Fill({{"m1", "10.0.0.1", "", 1}, {"m2", "10.0.0.2", "", 1}});
  run.ButtonStartUpdateClick();
  table.Locate(DeviceColumn::MAC, "m2");
  table.Edit();
  table.SetInteger(DeviceColumn::Update, 1);  // marked again while its job runs
  table.Post();
  const QStringList log = view.log;

  run.ButtonStartUpdateClick();
  EXPECT_EQ(jobs.size(), 2);
  EXPECT_EQ(view.running, 2);
  EXPECT_EQ(view.log, log);
  EXPECT_EQ(RowOf("m2").first, 1);
}

TEST_F(UpdateRunTest, AJobEndingOnAnErrorReportLeavesItsRowMarked) {
  Fill({{"m1", "10.0.0.1", "", 1}, {"m2", "10.0.0.2", "", 1}});
  run.ButtonStartUpdateClick();
  const QString failure = "ERROR! Upload failed: no answer from device";
  jobs[0].second.onReport("10.0.0.1", failure, 1);
  jobs[0].second.onEnd("10.0.0.1", failure, 1);
  // A connection error the device reports on the way is no failure of the job.
  const QString connectionError = "ERROR! Please reset and try again!";
  jobs[1].second.onReport("10.0.0.2", connectionError, 2);
  jobs[1].second.onEnd("10.0.0.2", connectionError, 2);

  EXPECT_EQ(RowOf("m1"), std::make_pair(1, failure));
  EXPECT_EQ(RowOf("m2"), std::make_pair(4, connectionError));
  EXPECT_TRUE(view.buttonsVisible);

  // The next run retries the failed device only.
  jobs.clear();
  run.ButtonStartUpdateClick();
  EXPECT_EQ(StartedHosts(), QStringList({"10.0.0.1"}));
}

}  // namespace
