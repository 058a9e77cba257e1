// What the window shows when the update-server check ends, and the manual
// firmware choice, including a choice made before the check ended.
#include <QStringList>

#include <gtest/gtest.h>

#include "fakes/FakeFileDialog.h"
#include "firmware/FirmwareChoiceView.h"
#include "firmware/ReleaseInfo.h"
#include "firmware/ServerCheckOutcome.h"

namespace {

// Keeps the window state the way the window would, plus the calls in order.
class RecordingChoiceView : public FirmwareChoiceView {
 public:
  // These start values differ from what ShowOutcome writes, so each check proves a write happened.
  // The Downloading case expects "Download fw.zefo" precisely because nothing writes the status
  // line then.
  QString fileLabel = QStringLiteral("---");
  QString firmwarePath;
  QString statusLine = QStringLiteral("Download fw.zefo");
  bool progressVisible = true;
  bool buttonsShown = false;
  int discoveryStarts = 0;
  // calls records only hiding the progress and starting discovery, so the order of those two can
  // be checked.
  QStringList calls;

  void HideProgress() override {
    progressVisible = false;
    calls << QStringLiteral("hide progress");
  }
  void SetFileLabel(const QString& text) override { fileLabel = text; }
  void SetFirmwarePath(const QString& path) override { firmwarePath = path; }
  void SetStatusLine(const QString& text) override { statusLine = text; }
  void ShowUpdateButtons() override { buttonsShown = true; }
  void StartDiscovery() override {
    ++discoveryStarts;
    calls << QStringLiteral("discovery");
  }
};

// kDir ends in a separator, and the tests expect the path to be kDir followed directly by the file
// name.
const QString kDir = QStringLiteral("/home/u/ZEFO_Downloads/");

ReleaseInfo Release(int state, const QString& fileName = QStringLiteral("fw.zefo")) {
  ReleaseInfo r;
  r.FileName = fileName;
  r.State = state;
  return r;
}

class ServerCheckOutcomeTest : public ::testing::Test {
 protected:
  RecordingChoiceView view;
  FakeFileDialog dialog;
  // outcome is declared after view and dialog so both exist when it is built.
  ServerCheckOutcome outcome{view, dialog};
};

// Each case uses a fresh view so no state carries over. For every state the path becomes kDir plus
// the release's file, even when the buttons stay hidden. The progress is hidden before discovery
// starts, and only SelectManually replaces the label.
TEST_F(ServerCheckOutcomeTest, OutcomeTable) {
  struct Case {
    int state;
    const char* status;
    const char* label;
    bool buttons;
  } cases[] = {
      {Ready, "Server Download ready", "fw.zefo", true},
      {Maintained, "Server is maintained, try later.", "fw.zefo", false},
      {SelectManually, "No server found. Select Update File manually.",
       "Select Update File manually!", false},
      {DownloadFailed, "Unknown error!", "fw.zefo", false},
      {Downloading, "Download fw.zefo", "fw.zefo", false},  // any other value: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    RecordingChoiceView v;
    ServerCheckOutcome o(v, dialog);
    o.ShowOutcome(Release(c.state), kDir);
    EXPECT_EQ(v.statusLine, QString::fromLatin1(c.status));
    EXPECT_EQ(v.fileLabel, QString::fromLatin1(c.label));
    EXPECT_EQ(v.firmwarePath, kDir + QStringLiteral("fw.zefo"));
    EXPECT_EQ(v.buttonsShown, c.buttons);
    EXPECT_FALSE(v.progressVisible);
    EXPECT_EQ(v.calls, (QStringList{QStringLiteral("hide progress"), QStringLiteral("discovery")}));
  }
}

// The same outcome object is reused for all three names. An empty name or one that climbs folders
// is never appended, so the path stays at kDir.
TEST_F(ServerCheckOutcomeTest, NoReleaseOrUnsafeNameLeavesThePathAtTheFolder) {
  for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("../../x.zefo")}) {
    SCOPED_TRACE(name.toStdString());
    outcome.ShowOutcome(Release(SelectManually, name), kDir);
    EXPECT_EQ(view.firmwarePath, kDir);
    EXPECT_EQ(view.fileLabel, QStringLiteral("Select Update File manually!"));
  }
}

// The label is the chosen path's last part. The second answer shows that backslashes split the
// path as well as slashes. The filter is one entry holding the description and the pattern joined
// by "|".
TEST_F(ServerCheckOutcomeTest, ManualChoice) {
  dialog.answer = QStringLiteral("/media/usb/fw 2.zefo");
  outcome.ChooseFirmwareManually(false);
  EXPECT_EQ(dialog.filters, QStringList{QStringLiteral("ZEFO Update Files (*.zefo)|*.zefo")});
  EXPECT_EQ(view.firmwarePath, QStringLiteral("/media/usb/fw 2.zefo"));
  EXPECT_EQ(view.fileLabel, QStringLiteral("fw 2.zefo"));
  EXPECT_TRUE(view.buttonsShown);
  EXPECT_EQ(view.statusLine, QStringLiteral("ZEFO Update File was selected manually"));

  dialog.answer = QStringLiteral("C:\\Users\\u\\fw3.zefo");
  outcome.ChooseFirmwareManually(false);
  EXPECT_EQ(view.fileLabel, QStringLiteral("fw3.zefo"));
}

// An empty answer means the dialog was shown but cancelled. The view is compared with a copy taken
// before, and the later ShowOutcome shows that a cancel does not count as a choice.
TEST_F(ServerCheckOutcomeTest, CancelledChoiceChangesNothing) {
  const RecordingChoiceView before = view;
  dialog.answer.clear();
  outcome.ChooseFirmwareManually(false);
  EXPECT_EQ(dialog.filters.size(), 1);
  EXPECT_EQ(view.statusLine, before.statusLine);
  EXPECT_EQ(view.fileLabel, before.fileLabel);
  EXPECT_EQ(view.firmwarePath, before.firmwarePath);
  EXPECT_FALSE(view.buttonsShown);
  // A later outcome still sets the release's file.
  outcome.ShowOutcome(Release(Maintained), kDir);
  EXPECT_EQ(view.firmwarePath, kDir + QStringLiteral("fw.zefo"));
}

TEST_F(ServerCheckOutcomeTest, NoDialogDuringAnUpdateRun) {
  dialog.answer = QStringLiteral("/media/usb/fw.zefo");
  // true means an update run is going on. The dialog is never opened, which shows as no filters
  // being recorded.
  outcome.ChooseFirmwareManually(true);
  EXPECT_TRUE(dialog.filters.isEmpty());
  EXPECT_TRUE(view.firmwarePath.isEmpty());
  EXPECT_FALSE(view.buttonsShown);
}

// When the choice comes before the outcome, it keeps its path and label against every ending
// state, while the outcome still replaces the status line. Discovery starts once, from the
// outcome.
TEST_F(ServerCheckOutcomeTest, ManualChoiceBeforeTheEndIsKept) {
  for (int state : {Ready, Maintained, SelectManually, DownloadFailed}) {
    SCOPED_TRACE(state);
    RecordingChoiceView v;
    ServerCheckOutcome o(v, dialog);
    dialog.answer = QStringLiteral("/media/usb/mine.zefo");
    o.ChooseFirmwareManually(false);
    o.ShowOutcome(Release(state), kDir);
    EXPECT_EQ(v.firmwarePath, QStringLiteral("/media/usb/mine.zefo"));
    EXPECT_EQ(v.fileLabel, QStringLiteral("mine.zefo"));
    EXPECT_TRUE(v.buttonsShown);  // shown by the choice, never hidden
    EXPECT_NE(v.statusLine, QStringLiteral("ZEFO Update File was selected manually"));
    EXPECT_EQ(v.discoveryStarts, 1);
  }
}

TEST_F(ServerCheckOutcomeTest, ManualChoiceAfterTheEndWins) {
  outcome.ShowOutcome(Release(Ready), kDir);
  dialog.answer = QStringLiteral("/media/usb/mine.zefo");
  outcome.ChooseFirmwareManually(false);
  EXPECT_EQ(view.firmwarePath, QStringLiteral("/media/usb/mine.zefo"));
  // When the choice comes after the outcome, it replaces the path and the status line that the
  // outcome had set.
  EXPECT_EQ(view.statusLine, QStringLiteral("ZEFO Update File was selected manually"));
}

}  // namespace
