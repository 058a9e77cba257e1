// The history window over a real history file: runs newest first with an
// interrupted one marked, the selected run's device results with their
// texts and glyphs, and both exports of the selected run.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/HistoryWindow.h"
#include "history/UpdateHistory.h"

namespace {

// One fleet member: fixed identity fields plus the final stage and text recorded for it in the
// completed run.
struct SampleDevice {
  const char* name;
  const char* serial;
  const char* mac;
  const char* build;
  DeviceStage result;
  const char* text;
};

// Six verified, one failed and one not back, matching summary. Serials starting with 83 give the K
// 12R model in Device.
const SampleDevice kFleet[] = {
    {"FOH Left", "30200101", "02:5A:EF:00:00:01", "1.3-2105", DeviceStage::Verified, "Reset OK"},
    {"FOH Right", "30200102", "02:5A:EF:00:00:02", "1.3-2105", DeviceStage::Verified, "Reset OK"},
    {"Delay Balcony", "30200103", "02:5A:EF:00:00:03", "1.3-2000", DeviceStage::Verified,
     "Reset OK"},
    {"Monitor 1", "83200104", "02:5A:EF:00:00:04", "1.4-2000", DeviceStage::Verified, "Reset OK"},
    {"Monitor 2", "83200105", "02:5A:EF:00:00:05", "1.4-2000", DeviceStage::Verified, "Reset OK"},
    {"Fill Front", "30200106", "02:5A:EF:00:00:06", "1.3-2105", DeviceStage::Verified, "Reset OK"},
    {"Sub Left", "80200107", "02:5A:EF:00:00:07", "1.3-2105", DeviceStage::Failed,
     "ERROR! Still 1.3-2105 after restart"},
    {"Sub Right", "80200108", "02:5A:EF:00:00:08", "1.3-2105", DeviceStage::NotBack,
     "ERROR! No answer after restart"},
};

class HistoryWindowTest : public ::testing::Test {
 protected:
  // Writes two runs into one file. The first goes through a second UpdateHistory instance that is
  // destroyed at the block's end without EndRun, so that run stays interrupted. The second,
  // complete run goes through the fixture's history.
  void SetUp() override {
    const QDateTime t0(QDate(2026, 12, 11), QTime(14, 5));
    {
      // An earlier program instance whose run was cut short.
      UpdateHistory earlier(dbPath);
      ASSERT_TRUE(earlier.Open());
      const qint64 id = *earlier.BeginRun(Info(t0));
      earlier.RecordDevice(id, Device(kFleet[0], DeviceStage::Started, t0.addSecs(1)));
      // The first run stops at Uploaded, the last known state the window shows for it.
      earlier.RecordDevice(id, Device(kFleet[0], DeviceStage::Uploaded, t0.addSecs(20)));
    }
    ASSERT_TRUE(history.Open());
    const QDateTime t1 = t0.addDays(1);
    const qint64 id = *history.BeginRun(Info(t1));
    // Counts on across both loops so that every record gets a distinct, later time: Started at t1
    // plus 1 to 8 s, final stages at t1 plus 69 to 76 s.
    int second = 0;
    for (const SampleDevice& d : kFleet) {
      history.RecordDevice(id, Device(d, DeviceStage::Started, t1.addSecs(++second)));
    }
    for (const SampleDevice& d : kFleet) {
      history.RecordDevice(id, Device(d, d.result, t1.addSecs(60 + ++second)));
    }
    // Ending the run with the summary is what separates it from the interrupted one.
    history.EndRun(id, t1.addSecs(200), summary);
  }

  static RunInfo Info(const QDateTime& started) {
    RunInfo info;
    info.started = started;
    info.firmwareFile = QStringLiteral("ZEFO_T4_1.4-2105.zefo");
    info.firmwareSize = 1048576;
    info.firmwareSha256 =
        QStringLiteral("5d2a37b1f0c1e0f5a1cbe1a0e6d1f35dc6a0d9a1e8d35f0f3f66a4f1c2b0e9d7");
    info.targetVersion = QStringLiteral("1.4-2105");
    info.adapterAddress = QStringLiteral("10.254.0.1");
    info.computer = QStringLiteral("service-laptop");
    info.user = QStringLiteral("tech");
    info.programVersion = QStringLiteral("0.1");
    return info;
  }
  static DeviceRecord Device(const SampleDevice& s, DeviceStage stage, const QDateTime& at) {
    DeviceRecord d;
    d.name = QString::fromLatin1(s.name);
    d.serial = QString::fromLatin1(s.serial);
    // The serial prefix picks the model: 83200104 gives ZEFO K 12R, 30200101 gives ZEFO T4.
    d.model = QString::fromLatin1(s.serial).startsWith(QLatin1String("83"))
                  ? QStringLiteral("ZEFO K 12R")
                  : QStringLiteral("ZEFO T4");
    d.mac = QString::fromLatin1(s.mac);
    // Index 16 is the MAC string's last character, so 02:5A:EF:00:00:07 gives 10.254.1.7.
    d.address = QStringLiteral("10.254.1.%1").arg(s.mac[16]);
    d.buildBefore = QString::fromLatin1(s.build);
    // Verified devices record the target build, failed ones their old build, and other stages
    // none.
    d.buildAfter = stage == DeviceStage::Verified ? QStringLiteral("1.4-2105")
                   : stage == DeviceStage::Failed ? QString::fromLatin1(s.build)
                                                  : QString();
    d.stage = stage;
    // Only stages that IsFinalStage accepts carry the sample text; the others record the stage's
    // name.
    d.text = IsFinalStage(stage) ? QString::fromLatin1(s.text) : StageName(stage);
    d.at = at;
    return d;
  }

  // Declaration order matters: dir is built before dbPath reads it, and dbPath before history
  // takes it.
  QTemporaryDir dir;
  QString dbPath = dir.filePath(QStringLiteral("updates.sqlite"));
  UpdateHistory history{dbPath};
  QString summary = QStringLiteral("Update finished: 6 updated to 1.4-2105, 1 failed, 1 not back");
};

TEST_F(HistoryWindowTest, ListsRunsNewestFirstAndTheSelectedRunsResults) {
  // The export chooser is not used here and always returns an empty path.
  HistoryWindow window(history, [](const QString&, const QString&) { return QString(); });
  // Newest first: row 0 is the completed run, which starts one day after the interrupted one.
  ASSERT_EQ(window.Runs->rowCount(), 2);
  EXPECT_EQ(window.Runs->item(0, 0)->text(), QStringLiteral("12.12.2026 14:05:00"));
  EXPECT_EQ(window.Runs->item(0, 4)->text(), summary);
  EXPECT_TRUE(window.Runs->item(1, 4)->text().startsWith(QStringLiteral("Interrupted")));

  // Without any selection made, the newest run's results are shown. They follow kFleet order, so
  // row 6 is Sub Left with its stage name, glyph and text.
  ASSERT_EQ(window.Results->rowCount(), 8);
  EXPECT_EQ(window.Results->item(6, 1)->text(), QStringLiteral("Sub Left"));
  EXPECT_EQ(window.Results->item(6, 0)->text(), QStringLiteral("failed"));
  EXPECT_FALSE(window.Results->item(6, 0)->icon().isNull());
  EXPECT_EQ(window.Results->item(6, 8)->text(),
            QStringLiteral("ERROR! Still 1.3-2105 after restart"));

  window.Runs->setCurrentCell(1, 0);  // the interrupted run: its last known state
  // Only FOH Left was recorded in that run, shown at its latest stage.
  ASSERT_EQ(window.Results->rowCount(), 1);
  EXPECT_EQ(window.Results->item(0, 0)->text(), QStringLiteral("uploaded"));
}

TEST_F(HistoryWindowTest, ExportsTheSelectedRun) {
  QStringList offered;
  QString target;
  // The chooser receives the suggested file name and returns target; an empty target acts as a
  // cancel.
  HistoryWindow window(history, [&](const QString& name, const QString&) {
    offered << name;
    return target;
  });
  EXPECT_FALSE(window.ExportCsv()) << "cancelled";
  target = dir.filePath(QStringLiteral("run.csv"));
  ASSERT_TRUE(window.ExportCsv());
  target = dir.filePath(QStringLiteral("run.pdf"));
  ASSERT_TRUE(window.ExportReport());
  // front() is the suggestion from the cancelled call, built from the run's start time.
  EXPECT_EQ(offered.front(), QStringLiteral("zefo-update-2026-12-12-1405.csv"));

  QFile csv(dir.filePath(QStringLiteral("run.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // CRLF line ends: one header line plus one line per device.
  EXPECT_EQ(csv.readAll().count("\r\n"), 9) << "a header and 8 devices";
  QFile pdf(dir.filePath(QStringLiteral("run.pdf")));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");

  // The folder does not exist, so writing fails, ExportReport returns false and the message label
  // says so.
  target = dir.filePath(QStringLiteral("no-such-folder/run.pdf"));
  EXPECT_FALSE(window.ExportReport());
  EXPECT_TRUE(window.LabelMessage->text().startsWith(QStringLiteral("Not saved")));
}

}  // namespace
