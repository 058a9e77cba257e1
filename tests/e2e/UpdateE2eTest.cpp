// Update runs in the virtual LAN: the window's real update jobs (FTP upload,
// installation request, streamed answer) against the simulated fleet, from
// "Start Update" until the devices are back from their reboot. Every report
// and end of every job is seen by wrapping the window's job starter.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>

#include "app/MainForm.h"
#include "devices/UpdateState.h"
#include "lab/LanSupport.h"
#include "support/PumpUntil.h"

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using C = DeviceColumn;

QString Str(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString();
}

// The leading numbers of a build text: "1.4-2000" gives 1, 4, 2000.
QList<int> BuildNumbers(const QString& build) {
  QList<int> numbers;
  static const QRegularExpression digits(QStringLiteral("\\d+"));
  for (auto it = digits.globalMatch(build); it.hasNext();) numbers << it.next().captured().toInt();
  return numbers;
}

bool OlderThan(const QString& build, const QString& release) {
  return BuildNumbers(build) < BuildNumbers(release);
}

struct Report {
  QString text;
  int status;
};

struct End {
  QString host;
  QString text;
  int status;
  bool buttonsVisible;
  bool updateInProgress;
};

class UpdateE2eBase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InsideLan()) GTEST_SKIP() << "runs inside tools/lan/run-in-lan.sh";
    info = SimInfo();
    release = info.value(QStringLiteral("release")).toObject();
    for (const QJsonValue& v : info.value(QStringLiteral("devices")).toArray())
      devices.append(v.toObject());
  }

  void TearDown() override {
    // As at the program's end: the window stops and joins its workers.
    observed.Close();
    form.reset();
  }

  void StartWindow() {
    MainFormServices services = lan.Services();
    services.startJob = [this, start = services.startJob](const UpdateRun::JobRequest& request,
                                                          const UpdateRun::JobHandlers& handlers) {
      started.append(request);
      return start(request, Observed(request, handlers));
    };
    form = std::make_unique<TMainForm>(services);
    // Each report and end is looked at the moment the run has applied it.
    form->Run().AddObserver(UpdateRun::Observer{
        .jobEnded =
            [this](const UpdateRun::DeviceRecord& r) {
              ends.append({r.addressAtStart, Progress(r.mac), State(r.mac), ButtonsVisible(),
                           form->UpdateInProgress()});
            },
        .runEnded = [this] { runEndedAfter = int(ends.size()); },
        .jobReported = [this](const QString& mac, const QString& text,
                              int status) { CheckRowShows(mac, text, status); }});
    // Discovery starts when the update-server check has ended, as at every start.
    ASSERT_TRUE(PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 30000));
  }

  // The run's handlers with a record of every report on the way. They are
  // called on the job's thread; the record is posted, in the job's order.
  UpdateRun::JobHandlers Observed(const UpdateRun::JobRequest& request,
                                  const UpdateRun::JobHandlers& run) {
    const QString host = request.remoteHost;
    UpdateRun::JobHandlers h;
    h.onReport = [this, host, onReport = run.onReport](const QString& text, int status) {
      onReport(text, status);
      observed.Post([this, host, text, status] { reports[host].append({text, status}); });
    };
    h.onEnd = run.onEnd;
    return h;
  }

  // The row as the run left it after a report.
  void CheckRowShows(const QString& mac, const QString& text, int status) {
    const int row = RowWith(C::MAC, mac);
    if (row < 0) return;
    const QString shown = form->Devices().TextAt(row, C::Progress);
    const int state = form->Devices().IntegerAt(row, C::Update);
    if (shown != text.left(80) || state != status)
      rowsNotShowingTheReport << form->Devices().TextAt(row, C::IpAddress) + QStringLiteral(": ") +
                                     text;
  }

  bool ButtonsVisible() const {
    return form->ButtonSelectAll->isVisible() && form->ButtonStartUpdate->isVisible() &&
           form->ButtonAktualisieren->isVisible();
  }

  int RowWith(C column, const QString& text) const {
    DeviceTable& t = form->Devices();
    for (int i = 0; i < t.RecordCount(); ++i)
      if (t.TextAt(i, column) == text) return i;
    return -1;
  }

  QString Progress(const QString& mac) const {
    const int row = RowWith(C::MAC, mac);
    return row < 0 ? QString() : form->Devices().TextAt(row, C::Progress);
  }
  int State(const QString& mac) const {
    const int row = RowWith(C::MAC, mac);
    return row < 0 ? -1 : form->Devices().IntegerAt(row, C::Update);
  }

  // Recorded events about `device` (by name) after sequence number `afterSeq`.
  QList<QJsonObject> RecordedFor(const QString& event, const QString& device, int afterSeq = 0) {
    QList<QJsonObject> found;
    for (const QJsonObject& e : Recorded(event))
      if (Str(e, "device") == device && e.value(QStringLiteral("seq")).toInt() > afterSeq)
        found.append(e);
    return found;
  }

  int LastSeq() {
    const QList<QJsonObject> all = Recorded();
    return all.isEmpty() ? 0 : all.last().value(QStringLiteral("seq")).toInt();
  }

  // Back from its reboot and shown so: "Reset OK", state 0.
  bool Returned(const QJsonObject& d, int afterSeq) {
    return !RecordedFor(QStringLiteral("device_returned"), Str(d, "name"), afterSeq).isEmpty() &&
           Progress(Str(d, "mac")) == QLatin1String("Reset OK") &&
           State(Str(d, "mac")) == UpdateOff;
  }

  // The screenshot for the documentation (ZEFO_SCREENSHOT_UPDATE names the
  // file). Before the run: the window shown, the grid sorted by name, so
  // that the picture does not depend on the order in which devices answered.
  void PrepareScreenshotIfAsked() {
    if (qEnvironmentVariableIsEmpty("ZEFO_SCREENSHOT_UPDATE")) return;
    form->show();
    for (int c = 0; c < form->Grid1->model()->columnCount(); ++c)
      if (form->Grid1->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Name"))
        form->Grid1HeaderClick(c);
  }
  // During the run: rows in states 2 and 3, best with an upload under way.
  void TakeScreenshotIfAsked() {
    const QString path = qEnvironmentVariable("ZEFO_SCREENSHOT_UPDATE");
    if (path.isEmpty()) return;
    DeviceTable& t = form->Devices();
    auto shows = [&](bool uploading) {
      bool installing = false, started = false;
      for (int i = 0; i < t.RecordCount(); ++i) {
        const QString text = t.TextAt(i, C::Progress);
        installing |= t.IntegerAt(i, C::Update) == UpdateInstalling;
        started |= t.IntegerAt(i, C::Update) == UpdateStarted && !text.isEmpty() &&
                   (!uploading || (text.startsWith(QLatin1String("Upload ")) &&
                                   text != QLatin1String("Upload 100%")));
      }
      return installing && started;
    };
    if (!PumpUntil([&] { return shows(true); }, 10000))
      PumpUntil([&] { return shows(false); }, 10000);
    EXPECT_TRUE(form->grab().save(path)) << path.toStdString();
  }

  LanServices lan;
  QJsonObject info;
  QJsonObject release;
  QList<QJsonObject> devices;
  std::unique_ptr<TMainForm> form;

  QList<UpdateRun::JobRequest> started;
  QHash<QString, QList<Report>> reports;  // by device address
  QList<End> ends;
  int runEndedAfter = -1;  // jobs ended when the run's end was seen
  UiMailbox observed;
  QStringList rowsNotShowingTheReport;
};

// mixed8.json: three devices at the release, five older ones.
class UpdateE2e : public UpdateE2eBase {};

TEST_F(UpdateE2e, MarkedDevicesGetTheReleaseAndComeBackWithIt) {
  ASSERT_NO_FATAL_FAILURE(StartWindow());
  // "Server Download ready" is replaced at once by discovery's own status
  // line; what it stands for is checked: the outcome and the file the run sends.
  EXPECT_EQ(form->ReleaseInfo.State, Ready);
  EXPECT_TRUE(form->ButtonStartUpdate->isVisible());
  QFile firmware(form->FirmwarePath);
  ASSERT_TRUE(firmware.open(QIODevice::ReadOnly)) << form->FirmwarePath.toStdString();
  EXPECT_EQ(QCryptographicHash::hash(firmware.readAll(), QCryptographicHash::Sha256).toHex(),
            Str(release, "sha256").toLatin1());
  ASSERT_TRUE(PumpUntil([&] { return form->Devices().RecordCount() == devices.size(); }, 20000))
      << form->Devices().RecordCount();

  const QString version = Str(release, "version");
  QList<QJsonObject> marked, unmarked;
  for (const QJsonObject& d : devices) {
    SCOPED_TRACE(Str(d, "name").toStdString());
    const bool older = OlderThan(Str(d, "build_info"), version);
    EXPECT_EQ(State(Str(d, "mac")), older ? UpdateMarked : UpdateOff);
    (older ? marked : unmarked).append(d);
  }
  if (marked.isEmpty() || unmarked.isEmpty())
    GTEST_SKIP() << "needs a fleet with devices at the release and older ones (mixed8.json)";

  PrepareScreenshotIfAsked();
  const int seqBefore = LastSeq();
  form->ButtonStartUpdateClick();
  EXPECT_EQ(form->StatusLine(), QStringLiteral("Updating selected devices"));
  EXPECT_TRUE(form->UpdateInProgress());
  EXPECT_EQ(form->Run().RunningJobCount(), marked.size());
  EXPECT_FALSE(form->ButtonSelectAll->isVisible() || form->ButtonStartUpdate->isVisible() ||
               form->ButtonAktualisieren->isVisible());
  ASSERT_EQ(started.size(), marked.size());
  TakeScreenshotIfAsked();

  ASSERT_TRUE(PumpUntil([&] { return ends.size() == started.size(); }, 120000))
      << ends.size() << " of " << started.size() << " jobs ended";
  // The buttons come back with the run's end, after the last job's end.
  for (const End& end : ends) {
    SCOPED_TRACE(end.host.toStdString());
    EXPECT_FALSE(end.buttonsVisible);
    EXPECT_TRUE(end.updateInProgress);
  }
  EXPECT_EQ(runEndedAfter, int(started.size()));
  EXPECT_TRUE(ButtonsVisible());
  EXPECT_FALSE(form->UpdateInProgress());
  EXPECT_TRUE(rowsNotShowingTheReport.isEmpty())
      << rowsNotShowingTheReport.join('\n').toStdString();

  for (const QJsonObject& d : marked) {
    const QString name = Str(d, "name"), ip = Str(d, "ip"), mac = Str(d, "mac");
    SCOPED_TRACE(name.toStdString());
    const bool below14 = BuildNumbers(Str(d, "build_info")).mid(0, 2) < QList<int>{1, 4};
    // The simulator's FTP log-in directory is /home/zefo.
    const QString path = below14 ? QStringLiteral("/update/firmware.zefo")
                                 : QStringLiteral("/home/zefo/firmware.zefo");
    const QList<QJsonObject> stored = RecordedFor(QStringLiteral("file_stored"), name, seqBefore);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(Str(stored[0], "path"), path);
    EXPECT_EQ(Str(stored[0], "sha256"), Str(release, "sha256"));
    EXPECT_EQ(stored[0].value(QStringLiteral("size")).toInteger(),
              release.value(QStringLiteral("size")).toInteger());

    // The job's reports: upload percentages (one per percent at most), then
    // the installation, states never going back, 2, 3 and 4 all seen.
    const QList<Report>& seen = reports.value(ip);
    ASSERT_FALSE(seen.isEmpty());
    int uploads = 0, previous = UpdateStarted;
    QSet<int> states;
    for (const Report& r : seen) {
      if (r.text.startsWith(QLatin1String("Upload "))) ++uploads;
      EXPECT_GE(r.status, previous) << r.text.toStdString();
      previous = r.status;
      states << r.status;
    }
    EXPECT_GE(uploads, 1);
    EXPECT_LE(uploads, 101);
    EXPECT_EQ(states, (QSet<int>{UpdateStarted, UpdateInstalling, UpdateResetting}));
    EXPECT_EQ(seen.last().text, QStringLiteral("Done! Resetting, please wait!"));

    // The row reads "Reset OK" at the announcement; the build comes with
    // the information query that follows.
    auto buildShown = [&] {
      const int row = RowWith(C::MAC, mac);
      return row < 0 ? QString() : form->Devices().TextAt(row, C::BuildInfo);
    };
    EXPECT_TRUE(PumpUntil([&] { return Returned(d, seqBefore) && buildShown() == version; }, 30000))
        << Progress(mac).toStdString() << " state " << State(mac) << " build "
        << buildShown().toStdString();
  }
  for (const QJsonObject& d : unmarked) {
    SCOPED_TRACE(Str(d, "name").toStdString());
    EXPECT_TRUE(RecordedFor(QStringLiteral("ftp_connect"), Str(d, "name"), seqBefore).isEmpty());
    EXPECT_FALSE(reports.contains(Str(d, "ip")));
    EXPECT_EQ(State(Str(d, "mac")), UpdateOff);
  }
}

// faults.json: one device per fault, all older than the release.
class UpdateFaultsE2e : public UpdateE2eBase {
 protected:
  static bool HasFault(const QJsonObject& d, const char* fault) {
    return d.value(QStringLiteral("faults")).toObject().contains(QLatin1String(fault));
  }
  static bool UploadFault(const QJsonObject& d) {
    return HasFault(d, "ftp_login_refused") || HasFault(d, "ftp_stall") ||
           HasFault(d, "update_dir_missing");
  }
  static bool FailsBeforeInstalling(const QJsonObject& d) {
    return UploadFault(d) || HasFault(d, "install_stall");
  }
};

TEST_F(UpdateFaultsE2e, FailedDevicesShowErrorAndOnlyTheyAreTriedAgain) {
  bool scenarioHasFaults = false;
  for (const QJsonObject& d : devices) scenarioHasFaults |= FailsBeforeInstalling(d);
  if (!scenarioHasFaults) GTEST_SKIP() << "needs faults.json";
  // Two devices announcing one MAC share one row, which flips between them
  // and is marked again by whichever answered last: that pair is left out.
  QHash<QString, int> macUse;
  for (const QJsonObject& d : devices) ++macUse[Str(d, "mac")];
  auto shared = [&](const QString& name) {
    for (const QJsonObject& d : devices)
      if (Str(d, "name") == name) return macUse.value(Str(d, "mac")) > 1;
    return false;
  };

  ASSERT_NO_FATAL_FAILURE(StartWindow());
  // Every device without a fault of its information query gets a row; the
  // others may or may not, and have had their time once the query time-out
  // has passed.
  QList<QJsonObject> updated;
  for (const QJsonObject& d : devices)
    if (!shared(Str(d, "name"))) updated.append(d);
  auto queryFault = [](const QJsonObject& d) {
    for (const QString& fault : d.value(QStringLiteral("faults")).toObject().keys())
      if (fault.startsWith(QLatin1String("http_")) || fault.startsWith(QLatin1String("json_")))
        return true;
    return false;
  };
  QStringList missing;
  const bool found = PumpUntil(
      [&] {
        missing.clear();
        for (const QJsonObject& d : updated)
          if (!queryFault(d) && RowWith(C::MAC, Str(d, "mac")) < 0) missing << Str(d, "name");
        return missing.isEmpty();
      },
      20000);
  ASSERT_TRUE(found) << "no row for " << missing.join(", ").toStdString();
  QTest::qWait(5000);
  updated.erase(
      std::remove_if(updated.begin(), updated.end(),
                     [&](const QJsonObject& d) { return State(Str(d, "mac")) != UpdateMarked; }),
      updated.end());
  ASSERT_GE(updated.size(), 4);
  QSet<QString> markedHosts;
  for (int i = 0; i < form->Devices().RecordCount(); ++i)
    if (form->Devices().IntegerAt(i, C::Update) == UpdateMarked)
      markedHosts << form->Devices().TextAt(i, C::IpAddress);

  const int seqBefore = LastSeq();
  form->ButtonStartUpdateClick();
  QSet<QString> startedHosts;
  for (const UpdateRun::JobRequest& r : started) startedHosts << r.remoteHost;
  ASSERT_EQ(startedHosts, markedHosts);
  ASSERT_EQ(started.size(), markedHosts.size());
  // The stalled installation ends only when its 90-second time-out has passed.
  ASSERT_TRUE(PumpUntil([&] { return ends.size() == started.size(); }, 150000))
      << ends.size() << " of " << started.size() << " jobs ended";
  EXPECT_TRUE(ButtonsVisible());
  EXPECT_FALSE(form->UpdateInProgress());

  QSet<QString> failed;
  for (const QJsonObject& d : updated) {
    const QString name = Str(d, "name"), mac = Str(d, "mac");
    SCOPED_TRACE(name.toStdString());
    if (FailsBeforeInstalling(d)) {
      failed << name;
      const QString step = UploadFault(d) ? QStringLiteral("ERROR! Upload failed: ")
                                          : QStringLiteral("ERROR! Installation request failed: ");
      EXPECT_TRUE(Progress(mac).startsWith(step)) << Progress(mac).toStdString();
      EXPECT_EQ(State(mac), UpdateMarked);
      EXPECT_TRUE(RecordedFor(QStringLiteral("reboot"), name, seqBefore).isEmpty());
    } else if (HasFault(d, "never_returns")) {
      // Gone after "ubifs is ready": the device is resetting as far as anyone can tell.
      EXPECT_EQ(Progress(mac), QStringLiteral("Done! Resetting, please wait!"));
      EXPECT_EQ(State(mac), UpdateResetting);
    } else {
      EXPECT_TRUE(PumpUntil([&] { return Returned(d, seqBefore); }, 20000))
          << Progress(mac).toStdString() << " state " << State(mac);
    }
  }

  // "Start Update" again: new jobs and FTP sessions for the failed devices only.
  const int seqRetry = LastSeq();
  const qsizetype startedBefore = started.size(), endsBefore = ends.size();
  form->ButtonStartUpdateClick();
  QSet<QString> retried;
  for (qsizetype i = startedBefore; i < started.size(); ++i) {
    // By the row's MAC: a device may have moved to another address.
    const int row = RowWith(C::IpAddress, started[i].remoteHost);
    const QString mac = row < 0 ? QString() : form->Devices().TextAt(row, C::MAC);
    for (const QJsonObject& d : devices)
      if (Str(d, "mac") == mac && !shared(Str(d, "name"))) retried << Str(d, "name");
  }
  EXPECT_EQ(retried, failed);
  // The upload faults fail again within seconds; the stalled installation
  // would take its 90 seconds again and is left running.
  int uploadFaults = 0;
  for (const QJsonObject& d : updated) uploadFaults += UploadFault(d);
  EXPECT_TRUE(PumpUntil([&] { return ends.size() - endsBefore >= uploadFaults; }, 30000));
  EXPECT_TRUE(PumpUntil(
      [&] {
        for (const QString& name : failed)
          if (RecordedFor(QStringLiteral("ftp_connect"), name, seqRetry).isEmpty()) return false;
        return true;
      },
      10000));
  QSet<QString> connected;
  for (const QJsonObject& e : Recorded(QStringLiteral("ftp_connect")))
    if (e.value(QStringLiteral("seq")).toInt() > seqRetry && !shared(Str(e, "device")))
      connected << Str(e, "device");
  EXPECT_EQ(connected, failed);
}

}  // namespace
