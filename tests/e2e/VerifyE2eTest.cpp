// Verified updates in the virtual LAN of verify-faults.json: the real window
// updates a fleet in which one device installs without effect and one
// closes its installation answer early. Both jobs look successful; the
// verification after the restart turns exactly those rows into "ERROR!
// Still <build> after restart" with state 1, the healthy ones end verified
// with the release's build, the status line sums the run up, and the update
// history holds exactly those results.
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/HistoryWindow.h"
#include "app/MainForm.h"
#include "devices/UpdateState.h"
#include "history/UpdateHistory.h"
#include "lab/LanSupport.h"
#include "support/PumpUntil.h"

namespace {

using C = DeviceColumn;

// Gives an empty string when the key is missing or holds something other than a string, because
// QJsonValue::toString returns an empty default in both cases.
QString Str(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString();
}

// Checks only that the key is present in the device's "faults" object, not its value. A device
// with no "faults" entry reads as an empty object, so the answer is false.
bool HasFault(const QJsonObject& d, const char* fault) {
  return d.value(QStringLiteral("faults")).toObject().contains(QLatin1String(fault));
}

class VerifyE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping inside SetUp also skips the test body. TearDown still runs, where resetting a null
    // form does nothing.
    if (!InsideLan()) GTEST_SKIP() << "runs inside tools/lan/run-in-lan.sh";
    info = SimInfo();
    for (const QJsonValue& v : info.value(QStringLiteral("devices")).toArray())
      devices.append(v.toObject());
    // Only install_without_effect is required here. The scenario's other fault,
    // install_answer_ends_early, is not checked before the test runs.
    bool faults = false;
    for (const QJsonObject& d : devices) faults |= HasFault(d, "install_without_effect");
    if (!faults) GTEST_SKIP() << "needs tools/scenarios/verify-faults.json";
  }
  // Destroys the window before the fixture's other members.
  void TearDown() override { form.reset(); }

  int RowOf(const QString& mac) const {
    for (int i = 0; i < form->Devices().RecordCount(); ++i)
      if (form->Devices().TextAt(i, C::MAC) == mac) return i;
    return -1;
  }

  // The README's pictures (tools/screenshot-history.sh): the history window
  // on this run into ZEFO_SCREENSHOT_HISTORY, its service report into
  // ZEFO_REPORT_SAMPLE.
  void TakeScreenshotsIfAsked() {
    const QString picture = qEnvironmentVariable("ZEFO_SCREENSHOT_HISTORY");
    const QString report = qEnvironmentVariable("ZEFO_REPORT_SAMPLE");
    // Pictures are taken only when both variables are set, so an ordinary run leaves this helper
    // at once.
    if (picture.isEmpty() || report.isEmpty()) return;
    form->ButtonHistory->click();
    auto* window = form->findChild<HistoryWindow*>();
    // ASSERT_NE in a void helper returns only from this helper, not from the test.
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->ExportReport());
    // Clears whatever the export wrote into the label before the window is grabbed.
    window->LabelMessage->clear();
    EXPECT_TRUE(window->grab().save(picture));
    window->close();
  }

  // The JSON that SimInfo returns for the scenario. Its "devices" array fills devices, and its
  // "release" object gives the version and sha256.
  QJsonObject info;
  QList<QJsonObject> devices;
  LanServices lan;
  std::unique_ptr<TMainForm> form;
};

TEST_F(VerifyE2e, InstallationsWithoutEffectEndAsErrorsAndTheHistoryHoldsEveryResult) {
  // The history database lives in a fresh folder that is removed when the test ends.
  QTemporaryDir dir;
  UpdateHistory history(dir.filePath(QStringLiteral("updates.sqlite")));
  ASSERT_TRUE(history.Open());
  MainFormServices services = lan.Services();
  services.history = &history;
  services.verificationDeadlineMs = 25'000;  // the product waits 3 minutes
  services.chooseSaveFile = [](const QString&, const QString&) {
    return qEnvironmentVariable("ZEFO_REPORT_SAMPLE");
  };
  form = std::make_unique<TMainForm>(services);
  // Waits for the update-server check thread to finish before it looks at the rows.
  ASSERT_TRUE(PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 30000));
  // A device still missing from the table counts as not yet marked, so this loop waits until every
  // scenario device has been found and marked.
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const QJsonObject& d : devices) {
          const int row = RowOf(Str(d, "mac"));
          if (row < 0 || form->Devices().IntegerAt(row, C::Update) != UpdateMarked) return false;
        }
        return true;
      },
      20000))
      << "every device of the fleet is older than the release and marked";

  form->ButtonStartUpdateClick();
  ASSERT_TRUE(form->UpdateInProgress());
  const QString release =
      info.value(QStringLiteral("release")).toObject().value("version").toString();
  ASSERT_EQ(release, QStringLiteral("1.4-2105"));
  ASSERT_TRUE(PumpUntil([&] { return form->StatusLine().startsWith("Update finished"); }, 120000))
      << form->StatusLine().toStdString();
  // The counts fit a fleet of six in which the two faulty devices fail and the other four verify.
  EXPECT_EQ(form->StatusLine(), QStringLiteral("Update finished: 4 updated to 1.4-2105, 2 failed"));

  const QVector<RunRecord> runs = history.Runs();
  // Starting one update records exactly one run.
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0].summary, form->StatusLine());
  EXPECT_EQ(runs[0].info.targetVersion, release);
  EXPECT_EQ(runs[0].info.firmwareSha256,
            info.value(QStringLiteral("release")).toObject().value("sha256").toString());
  const QVector<DeviceRecord> results = history.Results(runs[0].id);
  // The history holds one result per scenario device.
  ASSERT_EQ(results.size(), devices.size());
  for (const QJsonObject& d : devices) {
    const QString mac = Str(d, "mac");
    SCOPED_TRACE(Str(d, "name").toStdString());
    const int row = RowOf(mac);
    ASSERT_GE(row, 0);
    const QString text = form->Devices().TextAt(row, C::Progress);
    const int state = form->Devices().IntegerAt(row, C::Update);
    const auto result = std::find_if(results.begin(), results.end(),
                                     [&](const DeviceRecord& r) { return r.mac == mac; });
    ASSERT_NE(result, results.end());
    // Both kinds of fault are expected to end the same way: the build is unchanged after the
    // restart.
    const bool faulty =
        HasFault(d, "install_without_effect") || HasFault(d, "install_answer_ends_early");
    if (faulty) {
      const QString expected =
          QStringLiteral("ERROR! Still %1 after restart").arg(Str(d, "build_info"));
      EXPECT_EQ(text, expected);
      EXPECT_EQ(state, UpdateMarked);
      EXPECT_EQ(result->stage, DeviceStage::Failed);
      EXPECT_EQ(result->text, expected);
    } else {
      EXPECT_EQ(text, QStringLiteral("Reset OK"));
      EXPECT_EQ(state, UpdateOff);
      EXPECT_EQ(result->stage, DeviceStage::Verified);
      EXPECT_EQ(result->buildAfter, release);
    }
    // The build recorded before the update matches the scenario's build_info for every device,
    // faulty or not.
    EXPECT_EQ(result->buildBefore, Str(d, "build_info"));
    EXPECT_EQ(result->name, Str(d, "name"));
  }
  // Only the device that restarted went through every step.
  for (const QJsonObject& d : devices) {
    // Only devices whose installation answer ends early are checked here.
    if (!HasFault(d, "install_answer_ends_early")) continue;
    QStringList steps;
    // Collects the stage names of this device's recorded changes, in the order Changes returns
    // them.
    for (const DeviceRecord& r : history.Changes(runs[0].id))
      if (r.mac == Str(d, "mac")) steps << StageName(r.stage);
    EXPECT_FALSE(steps.contains(QStringLiteral("installing"))) << steps.join(", ").toStdString();
  }
  // No error message reached the user during the whole run.
  EXPECT_TRUE(lan.errors.shown.isEmpty());
  // Taken last, so the pictures show the finished run.
  TakeScreenshotsIfAsked();
}

}  // namespace
