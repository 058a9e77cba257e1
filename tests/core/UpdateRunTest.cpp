// UpdateRun over a DeviceTable with a recording view: which rows start jobs
// and with what, the buttons and state of a run, how reports and ends reach
// the rows (by MAC), what a failed job leaves, and closing while 20 real job
// threads run.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <atomic>

#include <gtest/gtest.h>

#include "devices/DeviceTable.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeJobStarter.h"
#include "platform/PlatformError.h"
#include "support/PumpUntil.h"
#include "update/SendFtpJobStarter.h"
#include "update/UpdateRun.h"
#include "update/UpdateRunView.h"

namespace {

// Fake view that logs each status text and each button change in call order. It returns fixed
// adapter and version values and a firmware path the test can set.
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
  QString SelectedAdapterAddress() const override { return "192.168.1.10"; }
  QString FirmwarePath() const override { return firmwarePath; }
  QString TargetVersion() const override { return "1.4-2105"; }

  QStringList log;
  bool buttonsVisible = true;
  // Starts out different from what ResetSelectAll sets, so a test can tell whether UpdateRun reset
  // it.
  QString selectAllText = "Deselect All";
  int selectAllToggle = 0;
  QString firmwarePath = "/cache/ZEFO_T4_1.4-2105.zefo";
};

// A row to add. update is the Update column value: rows with 1 get a job, and a started job's row
// holds 2.
struct Row {
  QString mac, ip, build;
  int update;
};

// Lets the event loop apply what the jobs posted.
void ApplyPosted() {
  // Report and end handlers post their changes to the event loop; the table changes only when
  // those events are processed here.
  QCoreApplication::processEvents();
}

class UpdateRunTest : public ::testing::Test {
 protected:
  // Appends and posts rows in the given order, so the run meets them in that order unless an index
  // sorts the table.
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
    // Leaves the table cursor on the found row. Using EXPECT rather than ASSERT lets a missing row
    // fail the test while the function still returns a value.
    EXPECT_TRUE(table.Locate(DeviceColumn::MAC, mac));
    return {table.AsInteger(DeviceColumn::Update), table.AsText(DeviceColumn::Progress)};
  }
  void SetAddress(const QString& mac, const QString& ip) {
    ASSERT_TRUE(table.Locate(DeviceColumn::MAC, mac));
    table.Edit();
    table.SetText(DeviceColumn::IpAddress, ip);
    table.Post();
  }
  QStringList StartedHosts() const {
    QStringList hosts;
    for (const auto& job : starter.jobs) hosts << job.request.remoteHost;
    return hosts;
  }
  // Handlers that FakeJobStarter captured for the i-th started job; calling onReport and onEnd
  // stands in for a job thread.
  const UpdateRun::JobHandlers& Job(int i) const { return starter.jobs[i].handlers; }

  static JobOutcome Outcome(JobOutcome::Result result, ErrorKind kind = ErrorKind::Network,
                            const QString& message = QString()) {
    return JobOutcome{result, kind, message};
  }

  DeviceTable table;
  RecordingView view;
  FakeJobStarter starter;
  // Declared after table, view and starter, so those members are built before run and destroyed
  // after it.
  UpdateRun run{table, view, starter.Starter()};
};

// Only rows marked 1 (m1, m3, m7) get a job. Each job is built from its row's address and the
// view's adapter and firmware. The buttons come back only when the third job ends.
TEST_F(UpdateRunTest, ThreeMarkedRowsRunTogetherAndButtonsReturnAfterTheLastEnd) {
  Fill({{"m1", "10.0.0.1", "1.3-2105", 1},
        {"m2", "10.0.0.2", "1.3-2105", 0},
        {"m3", "10.0.0.3", "1.2-0001", 1},
        {"m4", "10.0.0.4", "1.3-2105", 2},
        {"m5", "10.0.0.5", "1.3-2105", 3},
        {"m6", "10.0.0.6", "1.3-2105", 4},
        {"m7", "10.0.0.7", "1.3-2105", 1}});
  run.ButtonStartUpdateClick();

  EXPECT_EQ(StartedHosts(), QStringList({"10.0.0.1", "10.0.0.3", "10.0.0.7"}));
  for (const auto& job : starter.jobs) {
    EXPECT_EQ(job.request.localHost, "192.168.1.10");
    EXPECT_EQ(job.request.firmwarePath, "/cache/ZEFO_T4_1.4-2105.zefo");
  }
  EXPECT_EQ(run.RunningJobCount(), 3);
  EXPECT_TRUE(run.UpdateInProgress());
  // Starting a run sets the status line and hides the buttons, and nothing else reaches the view
  // until the run ends.
  EXPECT_EQ(view.log, QStringList({"status Updating selected devices", "hide buttons"}));
  const QVector<std::pair<QString, int>> states = {{"m1", 2}, {"m2", 0}, {"m3", 2}, {"m4", 2},
                                                   {"m5", 3}, {"m6", 4}, {"m7", 2}};
  for (const auto& [mac, state] : states) EXPECT_EQ(RowOf(mac).first, state) << mac.toStdString();
  // Started devices are kept by MAC, with the address, build and target captured at start. A
  // device's outcome stays empty until its job ends.
  EXPECT_EQ(run.RunMacs(), QStringList({"m1", "m3", "m7"}));
  const UpdateRun::DeviceRecord& m3 = run.Records().at("m3");
  EXPECT_EQ(m3.addressAtStart, "10.0.0.3");
  EXPECT_EQ(m3.buildBefore, "1.2-0001");
  EXPECT_EQ(m3.targetVersion, "1.4-2105");
  EXPECT_FALSE(m3.outcome.has_value());

  const JobOutcome done = Outcome(JobOutcome::Result::Succeeded);
  // Ends arrive out of start order; after two of the three, the run is still in progress.
  Job(1).onEnd(done);
  Job(0).onEnd(done);
  ApplyPosted();
  EXPECT_FALSE(view.buttonsVisible);
  EXPECT_TRUE(run.UpdateInProgress());
  // m7 gets a report and then an end. Its row keeps the last report text while its state becomes 4
  // on success.
  Job(2).onReport("Upload 41%", 2);
  Job(2).onEnd(done);
  ApplyPosted();
  EXPECT_TRUE(view.buttonsVisible);
  EXPECT_FALSE(run.UpdateInProgress());
  EXPECT_EQ(run.RunningJobCount(), 0);
  // The end of a run shows the buttons but does not reset Select All, unlike a click with no
  // marked row.
  EXPECT_EQ(view.selectAllText, "Deselect All");  // kept at the end of a run
  EXPECT_EQ(RowOf("m7"), std::make_pair(4, QString("Upload 41%")));
  EXPECT_EQ(run.Records().at("m3").outcome, done);
}

// With the table indexed on Update, writing 2 into a started row moves that row in the sort order.
// Even so, every marked row must be started, and none twice.
TEST_F(UpdateRunTest, RowsSortedByTheirUpdateStateAreAllStarted) {
  // Storing state 2 re-sorts the table while the run goes through it.
  table.SetIndexFieldNames("Update");
  Fill({{"m1", "10.0.0.1", "", 1},
        {"m2", "10.0.0.2", "", 0},
        {"m3", "10.0.0.3", "", 1},
        {"m4", "10.0.0.4", "", 1}});
  run.ButtonStartUpdateClick();
  EXPECT_EQ(starter.jobs.size(), 3);
  EXPECT_EQ(run.RunningJobCount(), 3);
}

// A click with no row marked 1 hides and shows the buttons straight away and resets Select All.
TEST_F(UpdateRunTest, NoMarkedRowGivesTheControlsBackAtOnce) {
  Fill({{"m1", "10.0.0.1", "1.3-2105", 0}, {"m2", "10.0.0.2", "1.3-2105", 4}});
  run.ButtonStartUpdateClick();
  EXPECT_TRUE(starter.jobs.isEmpty());
  EXPECT_EQ(view.log,
            QStringList({"status Updating selected devices", "hide buttons", "show buttons"}));
  EXPECT_FALSE(run.UpdateInProgress());
  EXPECT_EQ(run.RunningJobCount(), 0);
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
  ASSERT_EQ(starter.jobs.size(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].build);
    EXPECT_EQ(starter.jobs[i].request.remoteHost, QString("10.0.1.%1").arg(i + 1));
    EXPECT_EQ(starter.jobs[i].request.remotePath, QString(cases[i].dir));
  }
}

TEST_F(UpdateRunTest, ADeviceThatChangesItsAddressKeepsItsReportsAndItsEnd) {
  Fill({{"m1", "10.0.0.1", "", 1}, {"m2", "10.0.0.2", "", 0}});
  run.ButtonStartUpdateClick();
  ASSERT_EQ(starter.jobs.size(), 1);
  Job(0).onReport("Upload 12%", 2);
  ApplyPosted();
  EXPECT_EQ(RowOf("m1"), std::make_pair(2, QString("Upload 12%")));

  // Discovery moves the device to a new address during its upload; another
  // device takes over the old one.
  SetAddress("m1", "10.0.0.9");
  SetAddress("m2", "10.0.0.1");
  Job(0).onReport("Please wait", 3);
  Job(0).onEnd(Outcome(JobOutcome::Result::Succeeded));
  ApplyPosted();
  EXPECT_EQ(RowOf("m1"), std::make_pair(4, QString("Please wait")));
  EXPECT_EQ(RowOf("m2"), std::make_pair(0, QString()));
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, "m1"));
  EXPECT_EQ(table.AsText(DeviceColumn::IpAddress), "10.0.0.9");
  EXPECT_EQ(run.Records().at("m1").addressAtStart, "10.0.0.1");
  EXPECT_FALSE(run.UpdateInProgress());
}

TEST_F(UpdateRunTest, AnEndWhoseRowIsGoneStillCounts) {
  Fill({{"m1", "10.0.0.1", "", 1}});
  run.ButtonStartUpdateClick();
  // Emptying the table removes the job's row, so its report and end have no row to change. The end
  // must still lower the job count and end the run.
  table.EmptyDataSet();
  Job(0).onReport("Upload 50%", 2);
  Job(0).onEnd(Outcome(JobOutcome::Result::Succeeded));
  ApplyPosted();
  EXPECT_EQ(run.RunningJobCount(), 0);
  EXPECT_TRUE(view.buttonsVisible);
}

// A second click while jobs run changes nothing: no new job starts, the view gets no call, and m2,
// marked 1 again, keeps that mark.
TEST_F(UpdateRunTest, StartDuringARunDoesNothing) {
  Fill({{"m1", "10.0.0.1", "", 1}, {"m2", "10.0.0.2", "", 1}});
  run.ButtonStartUpdateClick();
  table.Locate(DeviceColumn::MAC, "m2");
  table.Edit();
  table.SetInteger(DeviceColumn::Update, 1);  // marked again while its job runs
  table.Post();
  const QStringList log = view.log;

  run.ButtonStartUpdateClick();
  EXPECT_EQ(starter.jobs.size(), 2);
  EXPECT_EQ(run.RunningJobCount(), 2);
  EXPECT_EQ(view.log, log);
  EXPECT_EQ(RowOf("m2").first, 1);
}

// Failed jobs put their rows back to 1 with an error text, so the next click starts them again. A
// job that succeeded ends at 4 and keeps its last report, even when that report reads as an error.
TEST_F(UpdateRunTest, TheOutcomeDecidesTheRowsEndAndTheNextRunRetriesFailures) {
  const struct {
    const char* mac;
    JobOutcome outcome;
    int state;
    QString text;
  } cases[] = {
      {"m1", Outcome(JobOutcome::Result::UploadFailed, ErrorKind::Timeout), 1,
       "ERROR! Upload failed: no answer from device"},
      {"m2",
       Outcome(JobOutcome::Result::InstallationRequestFailed, ErrorKind::Network,
               "connection refused"),
       1, "ERROR! Installation request failed: connection refused"},
      {"m3", Outcome(JobOutcome::Result::FirmwareMissing), 1, "ERROR! Firmware file not found"},
      // A connection error the device reported on the way is no failure of the job.
      {"m4", Outcome(JobOutcome::Result::Succeeded), 4, "ERROR! Please reset and try again!"},
  };
  for (const auto& c : cases) Fill({{c.mac, QString("10.0.0.") + (c.mac + 1), "", 1}});
  run.ButtonStartUpdateClick();
  ASSERT_EQ(starter.jobs.size(), 4);
  for (int i = 0; i < 4; ++i) {
    // Job 3 reports the device's error text. The other jobs report progress, and their failure
    // text then replaces it.
    Job(i).onReport(i == 3 ? cases[i].text : QString("Upload 50%"), 2);
    Job(i).onEnd(cases[i].outcome);
  }
  ApplyPosted();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mac);
    EXPECT_EQ(RowOf(c.mac), std::make_pair(c.state, c.text));
    EXPECT_EQ(run.Records().at(c.mac).outcome, c.outcome);
  }
  EXPECT_TRUE(view.buttonsVisible);

  // Clearing the recorded jobs makes StartedHosts show only the second run: m1 to m3 are retried
  // and m4 is not.
  starter.jobs.clear();
  run.ButtonStartUpdateClick();
  EXPECT_EQ(StartedHosts(), QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
}

// An FTP client that reports 10 % and then holds the upload until the job is
// asked to stop, as a device that takes its time would.
class HeldFtpClient : public FtpClient {
 public:
  // ended counts the uploads that have returned; the test reads it while the job threads write it.
  HeldFtpClient(std::function<bool()> abortRequested, std::atomic<int>& ended)
      : abortRequested_(std::move(abortRequested)), ended_(ended) {}
  void Upload(const FtpUpload&, const std::function<void(int)>& onPercent) override {
    onPercent(10);
    // Waits at most 12000 * 5 ms = 60 s for an abort request, then counts the upload as ended and
    // throws Aborted.
    for (int guard = 0; guard < 12000 && !abortRequested_(); ++guard) QThread::msleep(5);
    ++ended_;
    throw PlatformError(ErrorKind::Aborted, QStringLiteral("stopped"));
  }

 private:
  std::function<bool()> abortRequested_;
  std::atomic<int>& ended_;
};

// Runs 20 real jobs through SendFtpJobStarter with held uploads and waits until every row shows
// its 10% report. It then calls Shutdown and checks that Shutdown waited for every thread and that
// no stop or end reaches the table or the records afterwards.
TEST(UpdateRunShutdownTest, ClosingDuring20RunningJobsJoinsEveryThreadAndAppliesNothingMore) {
  TempFileSystem files;
  const QString firmware = files.dir.filePath("ZEFO_T4_1.4-2105.zefo");
  QFile f(firmware);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("firmware");
  f.close();
  std::atomic<int> uploadsEnded{0};
  const SendFtpServices services{
      files,
      [&](std::function<bool()> abort) {
        return std::make_unique<HeldFtpClient>(std::move(abort), uploadsEnded);
      },
      [](std::function<bool()>) { return std::unique_ptr<HttpClient>(); }};

  DeviceTable table;
  RecordingView view;
  view.firmwarePath = firmware;
  for (int i = 0; i < 20; ++i) {
    table.Append();
    table.SetText(DeviceColumn::MAC, QString("m%1").arg(i));
    table.SetText(DeviceColumn::IpAddress, QString("10.0.0.%1").arg(i + 1));
    table.SetInteger(DeviceColumn::Update, UpdateMarked);
    table.Post();
  }
  // Held in a unique_ptr so Shutdown can be checked before the destructor runs.
  auto run = std::make_unique<UpdateRun>(table, view, SendFtpJobStarter(services));
  run->ButtonStartUpdateClick();
  ASSERT_EQ(run->RunningJobCount(), 20);
  auto allReported = [&] {
    for (table.First(); !table.Eof(); table.Next())
      if (table.AsText(DeviceColumn::Progress) != "Upload 10%") return false;
    return true;
  };
  // Every row showing "Upload 10%" means every job thread has started its upload and its report
  // has been applied.
  ASSERT_TRUE(PumpUntil(allReported, 60000));

  run->Shutdown();              // as the window's close does
  EXPECT_EQ(uploadsEnded, 20);  // every job's thread has ended: Shutdown joined them
  // Several passes give any event posted before or during Shutdown a chance to be applied; none of
  // them may change the rows.
  for (int i = 0; i < 5; ++i) ApplyPosted();
  for (table.First(); !table.Eof(); table.Next()) {
    SCOPED_TRACE(table.AsText(DeviceColumn::MAC).toStdString());
    EXPECT_EQ(table.AsText(DeviceColumn::Progress), "Upload 10%");  // no stop or end applied
    EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateStarted);
  }
  // No job's end was recorded after Shutdown.
  for (const auto& [mac, record] : run->Records()) EXPECT_FALSE(record.outcome.has_value());
  // Destroys the run after Shutdown has already joined its threads.
  run.reset();
}

}  // namespace
