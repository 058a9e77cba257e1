// Adapter choice on a PC with two wired adapters, each on its own simulated
// LAN (tools/lan/run-in-lan.sh --second-scenario): lan0 carries the default
// route, lan1 does not. The window runs with the real adapter list, the real
// adapter dialog (answered by clicking it), the real UDP socket and the real
// FTP and HTTP clients.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include "app/MainForm.h"
#include "app/NetAdapterForm.h"
#include "devices/UpdateState.h"
#include "lab/LanSupport.h"
#include "platform/SystemAdapterList.h"
#include "support/PumpUntil.h"

namespace {

using C = DeviceColumn;

// One simulated LAN as its simulator describes and records it.
struct SimLan {
  QString infoVar, recordingVar;

  QJsonObject Info() const {
    QFile file(qEnvironmentVariable(infoVar.toLatin1().constData()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  QString PcAddress() const { return Info().value(QStringLiteral("pc_address")).toString(); }
  QSet<QString> Macs() const {
    QSet<QString> macs;
    for (const QJsonValue& d : Info().value(QStringLiteral("devices")).toArray())
      macs.insert(d.toObject().value(QStringLiteral("mac")).toString());
    return macs;
  }
  QJsonObject Device(int i) const {
    return Info().value(QStringLiteral("devices")).toArray().at(i).toObject();
  }
  // Events named `event` from the `from`-th line of the recording on.
  QList<QJsonObject> Recorded(const QString& event, qsizetype from = 0) const {
    QList<QJsonObject> events;
    QFile file(qEnvironmentVariable(recordingVar.toLatin1().constData()));
    if (!file.open(QIODevice::ReadOnly)) return events;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = from; i < lines.size(); ++i) {
      const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
      if (o.value(QStringLiteral("event")).toString() == event) events.append(o);
    }
    return events;
  }
  qsizetype Lines() const {
    QFile file(qEnvironmentVariable(recordingVar.toLatin1().constData()));
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
  }
  // Probes this LAN heard from `pc` since line `from`.
  int ProbesFrom(const QString& pc, qsizetype from) const {
    int n = 0;
    for (const QJsonObject& e : Recorded(QStringLiteral("probe_received"), from))
      if (e.value(QStringLiteral("peer_ip")).toString() == pc) ++n;
    return n;
  }
};

// What the adapter dialog showed when it was answered.
struct DialogSeen {
  bool shown = false;
  QStringList entries;
  QStringList addresses;  // slots 1.. as filled
  bool closeAppVisible = false;
};

// Answers the next adapter dialog as a user would: once it is the active
// modal window, clicks the entry with `address` and "Use only Selected", or
// "Use All" when `address` is empty. Watches until answered or destroyed.
std::unique_ptr<QTimer> AnswerAdapterDialog(const QString& address, DialogSeen* seen) {
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  QObject::connect(t, &QTimer::timeout, [t, address, seen] {
    auto* dialog = dynamic_cast<TFormNetAdapter*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    t->stop();
    seen->shown = true;
    seen->closeAppVisible = dialog->ButtonCloseApp->isVisible();
    for (int i = 0; i < dialog->ListBox->count(); ++i) {
      seen->entries.append(dialog->ListBox->item(i)->text());
      seen->addresses.append(dialog->AdapterAddresses[i + 1]);
    }
    if (address.isEmpty()) {
      QTest::mouseClick(dialog->ButtonAll, Qt::LeftButton);
      return;
    }
    const int row = seen->addresses.indexOf(address);
    if (row >= 0) {
      QListWidget* list = dialog->ListBox;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(row)).center());
    }
    // An unknown address leaves the first entry selected; the test's checks
    // on the outcome then fail.
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  timer->start(50);
  return timer;
}

class AdapterE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("ZEFO_SIM_INFO2")) return;
    // Routing alone would now send LAN 2 traffic from lan0's address; only a
    // connection bound to lan1's address shows that address on LAN 2.
    const QString ip = QStandardPaths::findExecutable(
        QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                               QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    const QStringList args = {QStringLiteral("route"),         QStringLiteral("replace"),
                              QStringLiteral("10.253.0.0/16"), QStringLiteral("dev"),
                              QStringLiteral("lan1"),          QStringLiteral("src"),
                              QStringLiteral("10.254.0.1")};
    routeHintSet_ = !ip.isEmpty() && QProcess::execute(ip, args) == 0;
  }

  void SetUp() override {
    if (!InsideLan() || qEnvironmentVariableIsEmpty("ZEFO_SIM_INFO2"))
      GTEST_SKIP() << "runs inside tools/lan/run-in-lan.sh with --second-scenario";
    ASSERT_EQ(lan1.PcAddress(), QStringLiteral("10.254.0.1"));
    ASSERT_EQ(lan2.PcAddress(), QStringLiteral("10.253.0.1"));
    ASSERT_TRUE(routeHintSet_) << "could not set the LAN 2 route's source address";
    from1 = lan1.Lines();
    from2 = lan2.Lines();
  }

  // Starts the window; the start-up dialog is answered with `address`.
  void StartWindow(const QString& address) {
    answerer = AnswerAdapterDialog(address, &startUpDialog);
    form = std::make_unique<TMainForm>(
        MainFormServices{.fileSystem = lan.fs,
                         .clipboard = lan.clipboard,
                         .shell = lan.shell,
                         .confirmation = lan.confirmation,
                         .errors = lan.errors,
                         .adapters = adapters,
                         .discoverySocket = lan.udp,
                         .queries = lan.queries,
                         .fileDialog = lan.fileDialog,
                         .makeHttpClient = &LanServices::MakeHttpClient,
                         .startJob = SendFtpJobStarter(SendFtpServices{
                             lan.fs, &LanServices::MakeFtpClient, &LanServices::MakeHttpClient}),
                         .runAdapterDialog = nullptr});
    ASSERT_TRUE(startUpDialog.shown) << "no adapter dialog at start-up";
    ASSERT_FALSE(form->TerminationRequested());
    // Discovery starts when the update-server check has ended.
    ASSERT_TRUE(PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 20000));
  }

  static std::string Text(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(QStringLiteral(", ")).toStdString();
  }

  QSet<QString> RowMacs() {
    QSet<QString> macs;
    DeviceTable& t = form->Devices();
    for (t.First(); !t.Eof(); t.Next()) macs.insert(t.AsText(C::MAC));
    return macs;
  }

  // Rows until they are exactly `macs`, then a few more probes on `lan`
  // (from `pc`) to show nobody else answers later.
  void ExpectRowsSettleAt(const QSet<QString>& macs, const SimLan& lan, const QString& pc) {
    EXPECT_TRUE(PumpUntil([&] { return RowMacs() == macs; }, 15000));
    const int probes = lan.ProbesFrom(pc, 0);
    EXPECT_TRUE(PumpUntil([&] { return lan.ProbesFrom(pc, 0) >= probes + 2; }, 10000));
    EXPECT_EQ(Text(RowMacs()), Text(macs));
  }

  inline static bool routeHintSet_ = false;
  SimLan lan1{QStringLiteral("ZEFO_SIM_INFO"), QStringLiteral("ZEFO_SIM_RECORDING")};
  SimLan lan2{QStringLiteral("ZEFO_SIM_INFO2"), QStringLiteral("ZEFO_SIM_RECORDING2")};
  qsizetype from1 = 0, from2 = 0;  // recording lines before the test
  LanServices lan;
  SystemAdapterList adapters;
  DialogSeen startUpDialog;
  std::unique_ptr<QTimer> answerer;
  std::unique_ptr<TMainForm> form;
};

TEST_F(AdapterE2e, OnlySelectedFindsOnlyItsLanAndUpdatesFromItsAddress) {
  StartWindow(QStringLiteral("10.253.0.1"));
  // Both wired adapters are offered, with "Close App" at start-up.
  EXPECT_TRUE(startUpDialog.closeAppVisible);
  QStringList offered = startUpDialog.addresses;
  offered.sort();
  EXPECT_EQ(offered, QStringList({QStringLiteral("10.253.0.1"), QStringLiteral("10.254.0.1")}));
  for (const QString& entry : startUpDialog.entries) {
    SCOPED_TRACE(entry.toStdString());
    EXPECT_EQ(entry.indexOf(QLatin1Char('\t')), 40);
  }
  EXPECT_EQ(form->SelectedAdapterAddress, QStringLiteral("10.253.0.1"));
  EXPECT_TRUE(form->LabelAdapterName->text().startsWith(QLatin1String("lan1")))
      << form->LabelAdapterName->text().toStdString();

  // Discovery: only LAN 2 answers, and the probe never reached LAN 1.
  ExpectRowsSettleAt(lan2.Macs(), lan2, QStringLiteral("10.253.0.1"));
  EXPECT_EQ(lan1.Recorded(QStringLiteral("probe_received"), from1).size(), 0);
  // The information query is not bound: it leaves as routing says.
  const QList<QJsonObject> queries = lan2.Recorded(QStringLiteral("http_request"), from2);
  ASSERT_FALSE(queries.isEmpty());
  for (const QJsonObject& q : queries)
    EXPECT_EQ(q.value(QStringLiteral("peer_ip")).toString(), QStringLiteral("10.254.0.1"));

  // Update LAN 2's devices that need it (at least the first): FTP and HTTP
  // both come from lan1's address.
  ASSERT_FALSE(form->ButtonStartUpdate->isHidden()) << "the release firmware is not ready";
  DeviceTable& t = form->Devices();
  ASSERT_TRUE(t.Locate(C::MAC, lan2.Device(0).value(QStringLiteral("mac")).toString()));
  t.Edit();
  t.SetInteger(C::Update, UpdateMarked);
  t.Post();
  QSet<QString> marked;
  for (t.First(); !t.Eof(); t.Next())
    if (t.AsInteger(C::Update) == UpdateMarked) marked.insert(t.AsText(C::Name));
  const qsizetype beforeUpdate = lan2.Lines();
  form->ButtonStartUpdateClick();
  ASSERT_TRUE(form->UpdateInProgress());
  ASSERT_TRUE(PumpUntil([&] { return !form->UpdateInProgress(); }, 60000));

  QSet<QString> stored;
  for (const QJsonObject& e : lan2.Recorded(QStringLiteral("file_stored"), beforeUpdate)) {
    stored.insert(e.value(QStringLiteral("device")).toString());
    EXPECT_TRUE(e.value(QStringLiteral("matches_release")).toBool());
  }
  EXPECT_EQ(Text(stored), Text(marked));
  const QList<QJsonObject> ftp = lan2.Recorded(QStringLiteral("ftp_connect"), beforeUpdate);
  EXPECT_EQ(ftp.size(), marked.size());
  for (const QJsonObject& e : ftp)
    EXPECT_EQ(e.value(QStringLiteral("peer_ip")).toString(), QStringLiteral("10.253.0.1"));
  int installRequests = 0;
  for (const QJsonObject& e : lan2.Recorded(QStringLiteral("http_request"), beforeUpdate)) {
    if (!e.value(QStringLiteral("query")).toString().contains(QLatin1String("action=102")))
      continue;
    ++installRequests;
    EXPECT_EQ(e.value(QStringLiteral("peer_ip")).toString(), QStringLiteral("10.253.0.1"));
  }
  EXPECT_EQ(installRequests, marked.size());
  EXPECT_EQ(lan1.Recorded(QStringLiteral("ftp_connect"), from1).size(), 0);

  // Back from their reboot, the devices announce themselves on lan1 and
  // their rows show the new build.
  ASSERT_TRUE(PumpUntil(
      [&] {
        return lan2.Recorded(QStringLiteral("device_returned"), beforeUpdate).size() ==
               marked.size();
      },
      30000));
  for (const QJsonObject& e : lan2.Recorded(QStringLiteral("device_returned"), beforeUpdate)) {
    const QString mac = e.value(QStringLiteral("mac")).toString();
    const QString build = e.value(QStringLiteral("build_info")).toString();
    SCOPED_TRACE(mac.toStdString());
    EXPECT_TRUE(
        PumpUntil([&] { return t.Locate(C::MAC, mac) && t.AsText(C::BuildInfo) == build; }, 10000));
  }
}

TEST_F(AdapterE2e, UseAllProbesEveryAdapterAndFindsBothLans) {
  StartWindow(QString());
  EXPECT_EQ(form->LabelAdapterName->text(), QStringLiteral("Using All Network Adapters"));
  EXPECT_EQ(form->SelectedAdapterAddress, QString());

  ExpectRowsSettleAt(lan1.Macs() + lan2.Macs(), lan2, QStringLiteral("10.253.0.1"));
  // One probe per adapter, each from that adapter's own address, to the
  // broadcast address.
  for (const SimLan* lan : {&lan1, &lan2}) {
    const QString pc = lan->PcAddress();
    SCOPED_TRACE(pc.toStdString());
    const QList<QJsonObject> probes =
        lan->Recorded(QStringLiteral("probe_received"), lan == &lan1 ? from1 : from2);
    ASSERT_FALSE(probes.isEmpty());
    for (const QJsonObject& p : probes) {
      EXPECT_EQ(p.value(QStringLiteral("peer_ip")).toString(), pc);
      EXPECT_EQ(p.value(QStringLiteral("to")).toString(), QStringLiteral("255.255.255.255"));
    }
  }
}

TEST_F(AdapterE2e, SelectNetworkAdapterMovesDiscoveryToTheOtherLan) {
  StartWindow(QStringLiteral("10.253.0.1"));
  ExpectRowsSettleAt(lan2.Macs(), lan2, QStringLiteral("10.253.0.1"));

  DialogSeen seen;
  answerer = AnswerAdapterDialog(QStringLiteral("10.254.0.1"), &seen);
  form->ButtonSelectNetworkClick();
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.closeAppVisible);
  EXPECT_EQ(form->SelectedAdapterAddress, QStringLiteral("10.254.0.1"));
  // The restart emptied the table; only LAN 1 fills it again.
  EXPECT_EQ(form->Devices().RecordCount(), 0);
  const qsizetype switched2 = lan2.Lines();
  ExpectRowsSettleAt(lan1.Macs(), lan1, QStringLiteral("10.254.0.1"));
  EXPECT_EQ(lan2.Recorded(QStringLiteral("probe_received"), switched2).size(), 0);
}

}  // namespace
