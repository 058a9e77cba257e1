// The window's "History" button and what a run leaves in the history: the
// button is hidden with the other bottom buttons while a run goes on, the
// run's device steps and its summary line are recorded, and the button
// opens the history window on that run.
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/HistoryWindow.h"
#include "app/MainForm.h"
#include "fakes/WindowServices.h"
#include "history/UpdateHistory.h"
#include "support/PumpUntil.h"

namespace {

using C = DeviceColumn;

TEST(HistoryButtonTest, HiddenDuringARunWhichTheHistoryThenHolds) {
  QTemporaryDir dir;
  UpdateHistory history(dir.filePath(QStringLiteral("updates.sqlite")));
  ASSERT_TRUE(history.Open());
  WindowServices fakes;
  MainFormServices services = fakes.Services();
  services.history = &history;
  TMainForm form(services);
  EXPECT_TRUE(form.ButtonHistory->isVisibleTo(&form));
  // The server check writes the status line when it ends; let it end first,
  // so it cannot overwrite the run's summary.
  ASSERT_TRUE(PumpUntil([&] { return form.UpdateCheckThread == nullptr; }, 20000));

  DeviceTable& t = form.Devices();
  t.Append();
  t.SetText(C::MAC, QStringLiteral("00:1B:2C:3D:4E:01"));
  t.SetText(C::IpAddress, QStringLiteral("10.0.0.1"));
  t.SetText(C::Name, QStringLiteral("FOH Left"));
  t.SetText(C::BuildInfo, QStringLiteral("1.3-2105"));
  t.SetInteger(C::Update, UpdateMarked);
  t.Post();
  form.ButtonStartUpdateClick();
  ASSERT_EQ(fakes.jobs.jobs.size(), 1);
  EXPECT_FALSE(form.ButtonHistory->isVisibleTo(&form));

  const UpdateRun::JobHandlers& job = fakes.jobs.jobs[0].handlers;
  job.onReport(QStringLiteral("Upload 100%"), UpdateStarted);
  job.onReport(QStringLiteral("Prepare Update"), UpdateStarted);
  job.onEnd(JobOutcome{JobOutcome::Result::InstallationRequestFailed, ErrorKind::Timeout, {}});
  ASSERT_TRUE(PumpUntil([&] { return !form.UpdateInProgress(); }, 5000));
  EXPECT_TRUE(form.ButtonHistory->isVisibleTo(&form));
  EXPECT_EQ(form.StatusLine(), QStringLiteral("Update finished: 0 updated, 1 failed"));

  const QVector<RunRecord> runs = history.Runs();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0].summary, form.StatusLine());
  QStringList steps;
  for (const DeviceRecord& r : history.Changes(runs[0].id)) steps << StageName(r.stage);
  EXPECT_EQ(steps, (QStringList{"started", "uploaded", "failed"}));
  EXPECT_EQ(history.Results(runs[0].id)[0].text,
            QStringLiteral("ERROR! Installation request failed: no answer from device"));
  EXPECT_EQ(history.Results(runs[0].id)[0].name, QStringLiteral("FOH Left"));

  form.ButtonHistory->click();
  auto* window = form.findChild<HistoryWindow*>();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->Runs->rowCount(), 1);
  EXPECT_EQ(window->Results->item(0, 1)->text(), QStringLiteral("FOH Left"));
  window->close();
}

}  // namespace
