// The update-server check as the window runs it at start-up against a fake
// server: what each outcome shows, discovery starting after it, the progress
// bar, and the manual firmware choice before, after and during other work.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <map>

#include "app/MainForm.h"
#include "fakes/WindowServices.h"
#include "support/PumpUntil.h"

// Lets GoogleTest print QString values in failure messages as quoted text.
static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

const QString kBase = QStringLiteral("http://updates.test/base/");

// Builds the release info the fake server returns: CRLF-separated key=value lines, with the given
// Blocked flag, naming fw.zefo as the firmware file.
QByteArray Release(const QByteArray& blocked) {
  return "Blocked=" + blocked +
         "\r\nZEFO T4 Build Info=1.5.0\r\nZEFO T4 Build Minor=12\r\n"
         "ZEFO T4 FileName=fw.zefo\r\nZEOF T4 FileSize=5\r\n";
}

// Serves like FakeDownloadClient, but the firmware download stops after its
// first progress step until the test lets it go on.
class HeldDownloadClient : public FakeDownloadClient {
 public:
  explicit HeldDownloadClient(QSemaphore& goOn) : goOn_(goOn) {}
  void GetToFile(const QString& url, const QString& localFile, int noDataTimeoutMs,
                 const std::function<void(int)>& onPercent) override {
    // held is local to each download, so at most one progress step per call blocks.
    bool held = false;
    FakeDownloadClient::GetToFile(url, localFile, noDataTimeoutMs, [&](int percent) {
      onPercent(percent);
      // Step 0, any file other than fw.zefo, and every step after the first pass straight through.
      if (held || percent == 0 || !url.endsWith(QLatin1String("fw.zefo"))) return;
      held = true;
      // This runs on the check's thread, so blocking here holds the check while the GUI thread
      // keeps pumping and can see the progress.
      goOn_.tryAcquire(1, 20000);  // bounded: a failed test must not hang the check
    });
  }

 private:
  QSemaphore& goOn_;
};

class ServerCheckWindow : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so a held download is let go before the form
  // and its check thread are torn down, even if a test fails early.
  ~ServerCheckWindow() override { goOn.release(); }

  void Serve(const QString& fileName, const QByteArray& body) {
    fakes->serverFiles.insert(kBase + fileName, body);
  }
  void Start() { Start(fakes->Services()); }
  void Start(const MainFormServices& services) { form = std::make_unique<TMainForm>(services); }
  // The check has ended once the form clears UpdateCheckThread; this pumps events for at most 20 s
  // waiting for that.
  bool WaitForCheck() {
    return PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 20000);
  }
  // Visibility is taken relative to the form, which works even when the form is never shown.
  bool Visible(const QWidget* w) const { return w->isVisibleTo(form.get()); }
  bool ButtonsVisible() const {
    return Visible(form->ButtonStartUpdate) && Visible(form->ButtonAktualisieren);
  }
  // Scripts the file dialog's answer and presses Load Firmware; an empty answer acts as Cancel.
  void Choose(const QString& path) {
    fakes->fileDialog.answer = path;
    form->ButtonLoadFirmware->click();
  }

  // Declared before form, so it is destroyed after it.
  QSemaphore goOn;  // outlives the check: the fixture lets a held download go on
  std::unique_ptr<WindowServices> fakes = std::make_unique<WindowServices>();
  std::unique_ptr<TMainForm> form;
};

// Every outcome, from the server's files through the real check to the window.
TEST_F(ServerCheckWindow, EachOutcomeFromStartUp) {
  // Each case lists the served files by name, the expected release state, the status text, the
  // file label, the path relative to DownloadDir, and whether the update buttons show.
  struct Case {
    const char* name;
    std::map<QString, QByteArray> served;
    int state;
    const char* status;
    const char* label;
    const char* pathInDownloadDir;
    bool buttons;
  } cases[] = {
      {"release and firmware",
       {{"ZEFOInfo", Release("false")}, {"fw.zefo", "12345"}},
       Ready,
       "Server Download ready",
       "fw.zefo",
       "fw.zefo",
       true},
      {"blocked release",
       {{"ZEFOInfo", Release("true")}, {"fw.zefo", "12345"}},
       Maintained,
       "Server is maintained, try later.",
       "fw.zefo",
       "fw.zefo",
       false},
      {"no server",
       {},
       SelectManually,
       "No server found. Select Update File manually.",
       "Select Update File manually!",
       "",
       false},
      {"firmware missing on the server",
       {{"ZEFOInfo", Release("false")}},
       DownloadFailed,
       "Unknown error!",
       "fw.zefo",
       "fw.zefo",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old window is destroyed before the fakes it uses are replaced.
    form.reset();
    fakes = std::make_unique<WindowServices>();
    for (const auto& [name, body] : c.served) Serve(name, body);
    Start();
    // Nothing of the check reaches the window before the event loop runs it.
    EXPECT_FALSE(fakes->udp.active) << "discovery waits for the check";
    // Right after construction the check thread exists, but its outcome has not reached the window
    // yet.
    EXPECT_NE(form->UpdateCheckThread, nullptr);

    ASSERT_TRUE(WaitForCheck());
    EXPECT_EQ(form->ReleaseInfo.State, c.state);
    EXPECT_EQ(form->StatusLine(), QString::fromLatin1(c.status));
    EXPECT_EQ(form->LabelAktFileName->text(), QString::fromLatin1(c.label));
    // With no server the path stays at DownloadDir itself, because the case's path part is empty.
    EXPECT_EQ(form->FirmwarePath, form->DownloadDir + QString::fromLatin1(c.pathInDownloadDir));
    EXPECT_EQ(Visible(form->ButtonStartUpdate), c.buttons);
    EXPECT_EQ(Visible(form->ButtonAktualisieren), c.buttons);
    EXPECT_FALSE(Visible(form->ProgressBar));
    EXPECT_TRUE(fakes->udp.active);
    // Discovery starts after every outcome, and its first datagram is the probe.
    ASSERT_FALSE(fakes->udp.sent.isEmpty());
    EXPECT_EQ(fakes->udp.sent[0].bytes, QByteArray("INX-DC"));
    // Only a Ready check leaves a downloaded file, holding the bytes that were served.
    if (c.state == Ready) {
      QFile firmware(form->FirmwarePath);
      ASSERT_TRUE(firmware.open(QIODevice::ReadOnly));
      EXPECT_EQ(firmware.readAll(), QByteArray("12345"));
    }
  }
}

// Discovery's failures do not hide the outcome: a failed activation only marks
// the adapter label, a failed probe goes to the error display.
TEST_F(ServerCheckWindow, OutcomeShownWhenDiscoveryFails) {
  for (bool failActivation : {true, false}) {
    SCOPED_TRACE(failActivation ? "activation fails" : "probe fails");
    form.reset();
    fakes = std::make_unique<WindowServices>();
    Serve(QStringLiteral("ZEFOInfo"), Release("false"));
    Serve(QStringLiteral("fw.zefo"), "12345");
    fakes->udp.failActivation = failActivation;
    fakes->udp.failSend = !failActivation;
    Start();
    ASSERT_TRUE(WaitForCheck());
    EXPECT_EQ(form->StatusLine(), QStringLiteral("Server Download ready"));
    EXPECT_TRUE(ButtonsVisible());
    // A failed activation only appends the suffix to the adapter label; a failed send instead
    // reaches the error display once.
    EXPECT_EQ(form->LabelAdapterName->text().endsWith(QLatin1String(": Cannot connect!!!")),
              failActivation);
    EXPECT_EQ(fakes->errors.shown.size(), failActivation ? 0 : 1);
  }
}

TEST_F(ServerCheckWindow, ProgressBarShownDuringTheDownloadAndHiddenAtTheEnd) {
  Serve(QStringLiteral("ZEFOInfo"), Release("false"));
  Serve(QStringLiteral("fw.zefo"), "12345");
  MainFormServices services = fakes->Services();
  // The factory is replaced so every download goes through HeldDownloadClient with the same served
  // files. The predicate it is given is ignored.
  services.makeHttpClient = [this](std::function<bool()>) {
    auto client = std::make_unique<HeldDownloadClient>(goOn);
    client->bodies = fakes->serverFiles;
    return std::unique_ptr<HttpClient>(std::move(client));
  };
  Start(services);
  EXPECT_FALSE(Visible(form->ProgressBar));

  // The firmware download holds after its step to 37 %.
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The status names the file being downloaded while the bar shows the held step.
        return form->ProgressBar->value() == 37 &&
               form->StatusLine() == QStringLiteral("Download fw.zefo");
      },
      20000));
  EXPECT_TRUE(Visible(form->ProgressBar));
  EXPECT_NE(form->UpdateCheckThread, nullptr);

  // Releasing lets the held download finish; the check then ends and hides the bar.
  goOn.release();
  ASSERT_TRUE(WaitForCheck());
  EXPECT_FALSE(Visible(form->ProgressBar));
  EXPECT_EQ(form->StatusLine(), QStringLiteral("Server Download ready"));
}

// With nothing served, the check ends in the manual-selection state with the buttons hidden. A
// cancelled choice and a choice made during an update run change nothing; a choice made afterwards
// is applied.
TEST_F(ServerCheckWindow, ManualChoiceIgnoredDuringARunCancelledOrApplied) {
  Start();
  ASSERT_TRUE(WaitForCheck());
  const QString status = form->StatusLine();
  const QString label = form->LabelAktFileName->text();
  const QString path = form->FirmwarePath;
  auto expectUnchanged = [&] {
    EXPECT_EQ(form->StatusLine(), status);
    EXPECT_EQ(form->LabelAktFileName->text(), label);
    EXPECT_EQ(form->FirmwarePath, path);
    EXPECT_FALSE(Visible(form->ButtonStartUpdate));
    EXPECT_FALSE(Visible(form->ButtonAktualisieren));
  };
  {
    SCOPED_TRACE("cancelled");
    Choose(QString());
    EXPECT_EQ(fakes->fileDialog.filters,
              QStringList{QStringLiteral("ZEFO Update Files (*.zefo)|*.zefo")});
    expectUnchanged();
  }
  {
    SCOPED_TRACE("during an update run: no dialog");
    DeviceTable& t = form->Devices();
    t.Append();
    t.SetText(DeviceColumn::MAC, QStringLiteral("00:00:00:00:00:01"));
    t.SetInteger(DeviceColumn::Update, UpdateMarked);
    t.Post();
    form->ButtonStartUpdateClick();
    ASSERT_TRUE(form->UpdateInProgress());
    // Cleared so that still-empty filters afterwards prove the dialog was not opened.
    fakes->fileDialog.filters.clear();
    const QString runStatus = form->StatusLine();
    Choose(QStringLiteral("/media/usb/fw 2.zefo"));
    EXPECT_TRUE(fakes->fileDialog.filters.isEmpty());
    EXPECT_EQ(form->StatusLine(), runStatus);
    EXPECT_EQ(form->FirmwarePath, path);
    // Ends the run's only job as succeeded, which lets the form leave the update state.
    fakes->jobs.jobs[0].handlers.onEnd(JobOutcome{JobOutcome::Result::Succeeded, {}, {}});
    ASSERT_TRUE(PumpUntil([&] { return !form->UpdateInProgress(); }, 20000));
  }
  Choose(QStringLiteral("/media/usb/fw 2.zefo"));
  // The path is stored as given, the label shows only the file name, the buttons appear and the
  // status reports the manual choice.
  EXPECT_EQ(form->FirmwarePath, QStringLiteral("/media/usb/fw 2.zefo"));
  EXPECT_EQ(form->LabelAktFileName->text(), QStringLiteral("fw 2.zefo"));
  EXPECT_TRUE(ButtonsVisible());
  EXPECT_EQ(form->StatusLine(), QStringLiteral("ZEFO Update File was selected manually"));
}

// The user's file wins over the release's, whatever the outcome; the outcome
// is still shown and discovery still starts.
TEST_F(ServerCheckWindow, ManualChoiceBeforeTheCheckEndedIsKept) {
  // A file chosen while the check is still running outlives the check's result. The status still
  // shows the outcome, and discovery still starts.
  struct Case {
    const char* name;
    bool server;
    const char* status;
  } cases[] = {
      {"ready", true, "Server Download ready"},
      {"no server", false, "No server found. Select Update File manually."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    fakes = std::make_unique<WindowServices>();
    if (c.server) {
      Serve(QStringLiteral("ZEFOInfo"), Release("false"));
      Serve(QStringLiteral("fw.zefo"), "12345");
    }
    Start();
    ASSERT_NE(form->UpdateCheckThread, nullptr);
    // The earlier assertion guarantees that this choice lands while the check is still running.
    Choose(QStringLiteral("/media/usb/mine.zefo"));

    ASSERT_TRUE(WaitForCheck());
    EXPECT_EQ(form->FirmwarePath, QStringLiteral("/media/usb/mine.zefo"));
    EXPECT_EQ(form->LabelAktFileName->text(), QStringLiteral("mine.zefo"));
    EXPECT_TRUE(ButtonsVisible());
    EXPECT_EQ(form->StatusLine(), QString::fromLatin1(c.status));
    EXPECT_TRUE(fakes->udp.active);
  }
}

}  // namespace
