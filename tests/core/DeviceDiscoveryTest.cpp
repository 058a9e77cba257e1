/*
 * Drives DeviceDiscovery with a fake socket, a TestView and a TestRunner, so every step of
 * discovery is played by hand: probes on start and timer ticks, announcements fed into DataIn, and
 * queries the test finishes itself. An announcement from a new or changed device starts a query.
 * Only a successful outcome writes or refreshes the device's row in the DeviceTable; a failure
 * leaves no row, and a document error goes to the view once per device and reason. The tests also
 * cover the update state around a firmware update, the one-query limit per MAC and per sender, and
 * answers dropped after a refresh.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <utility>

#include "devices/DeviceDiscovery.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "fakes/FakeUdpSocket.h"
#include "platform/PlatformError.h"
#include "platform/UdpSocket.h"

namespace {

// Records what discovery would show. Status and label start as "Ready" and "eth0", so a test can
// see whether discovery changed them.
class TestView : public DiscoveryView {
 public:
  void SetStatusLine(const QString& text) override { status = text; }
  QString AdapterLabel() const override { return label; }
  void SetAdapterLabel(const QString& text) override { label = text; }
  void ShowQueryError(const QString& message) override {
    // std::exchange reads and clears refuseNext in one step, so only one call throws, and that
    // call's message is not recorded.
    if (std::exchange(refuseNext, false)) throw PlatformError(ErrorKind::Io, "no box");
    errors << message;
  }

  bool refuseNext = false;  // the next error cannot be shown
  QString status = QStringLiteral("Ready");
  QString label = QStringLiteral("eth0");
  QStringList errors;
};

// Keeps started queries until the test finishes them.
class TestRunner : public DeviceQueryRunner {
 public:
  void SetOutcomeHandler(OutcomeHandler h) override { handler = std::move(h); }
  // Only records the request; nothing answers until the test calls Finish or FinishUnreadable,
  // which lets tests hold queries open.
  void Start(const TZefoInfo& r) override { started << r; }

  // Finishes the oldest unfinished query with `result`; a successful one is
  // filled the way a device at `version` with place (length, position) answers.
  void Finish(QueryOutcome::Result result, FirmwareVersion version = {}, int length = 4,
              int position = 3) {
    ASSERT_LT(finished, started.size());
    QueryOutcome o;
    // Outcomes follow the order queries were started; finished counts those already answered, so
    // started[finished] is the oldest open one.
    o.record = started[finished++];
    o.result = result;
    if (result == QueryOutcome::Result::Succeeded) {
      o.record.SrNr = QStringLiteral("8012345");
      o.record.Length = length;
      o.record.Position = position;
      o.record.Version = version;
    }
    // The handler runs synchronously, so discovery's reaction, and any exception it throws, comes
    // back through this call.
    handler(o);
  }
  // Finishes the oldest unfinished query: its document could not be read.
  void FinishUnreadable(DocumentProblem problem, const QString& missingEntry = {}) {
    ASSERT_LT(finished, started.size());
    QueryOutcome o;
    o.record = started[finished++];
    o.result = QueryOutcome::Result::DocumentError;
    o.problem = problem;
    o.missingEntry = missingEntry;
    handler(o);
  }
  int Unfinished() const { return started.size() - finished; }

  OutcomeHandler handler;
  QList<TZefoInfo> started;
  int finished = 0;
};

const QString kMac = QStringLiteral("00:1B:2C:3D:4E:5F");
// Two versions that differ only in their second part; a device answering kOlder is marked for
// update, one answering kRelease is not.
const FirmwareVersion kRelease{0, 0x00010004};
const FirmwareVersion kOlder{0, 0x00010003};

Datagram Announcement(const QString& sender = QStringLiteral("10.0.0.5"), char position = 2,
                      char length = 4,
                      const QByteArray& mac = QByteArray::fromHex("001B2C3D4E5F")) {
  // Same 28-byte layout as a real announcement: tag, MAC, two zero bytes, position at 14, length
  // at 15, twelve zeros, then the name "Speaker" ended by a zero.
  QByteArray bytes = "INX_DR" + mac + QByteArray(2, '\0');
  bytes += position;
  bytes += length;
  bytes += QByteArray(12, '\0');
  bytes += "Speaker";
  bytes += '\0';
  return Datagram{QString::fromUtf8(bytes), bytes, sender, 9454};
}

class DeviceDiscoveryTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and discovery is declared last, so table, socket, view
  // and runner exist before it takes them. The lambda reads release on each call, so a test may
  // change it.
  DeviceDiscoveryTest()
      : discovery(
            table, socket, view, [this] { return release; }, runner) {}

  // A device with a row from a successful query: length 4, position 3.
  void KnownDevice(FirmwareVersion version = kRelease) {
    // The announcement carries position 2, but the row takes what Finish answers: length 4 and
    // position 3.
    discovery.DataIn(Announcement());
    runner.Finish(QueryOutcome::Result::Succeeded, version);
    ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  }
  // Writes the update state straight into the row through the table's Edit and Post cycle, as the
  // update job would.
  void SetRowUpdate(int state) {
    ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
    table.Edit();
    table.SetInteger(DeviceColumn::Update, state);
    table.Post();
  }

  DeviceTable table;
  FakeUdpSocket socket;
  TestView view;
  TestRunner runner;
  FirmwareVersion release = kRelease;
  DeviceDiscovery discovery;
};

TEST_F(DeviceDiscoveryTest, ConfiguresTheSocketClosedAndOpensItWithTheAdapter) {
  // The socket starts out open, to show that ConfigureSocket closes it.
  socket.active = true;
  discovery.ConfigureSocket();
  EXPECT_FALSE(socket.active);
  discovery.SetLocalHost(QStringLiteral("10.0.0.1"));
  discovery.StartDiscovery();
  EXPECT_EQ(socket.config.remoteHost, "255.255.255.255");
  EXPECT_EQ(socket.config.remotePort, 9454);
  EXPECT_EQ(socket.config.localPort, 9454);
  EXPECT_EQ(socket.config.localHost, "10.0.0.1");

  // An explicit remote host replaces the broadcast address; the local host set earlier is kept.
  discovery.ConfigureSocket(QStringLiteral("127.0.0.9"));
  discovery.StartDiscovery();
  EXPECT_EQ(socket.config.remoteHost, "127.0.0.9");
  EXPECT_EQ(socket.config.localHost, "10.0.0.1") << "the adapter stays chosen";
}

TEST_F(DeviceDiscoveryTest, ProbesOnStartRestartAndTimerWhileActive) {
  discovery.TimerTick();
  EXPECT_TRUE(socket.sent.isEmpty()) << "no probe while inactive";

  discovery.StartDiscovery();
  EXPECT_TRUE(socket.active);
  EXPECT_EQ(view.status, "Searching for devices in the network");
  discovery.TimerTick();
  discovery.TimerTick();
  KnownDevice();
  discovery.RestartDiscovery();
  // RestartDiscovery empties the table.
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(view.status, "Searching for devices in the network");

  // Four probes in all: one on StartDiscovery, two from the ticks, one on RestartDiscovery. Each
  // is the six bytes "INX-DC".
  ASSERT_EQ(socket.sent.size(), 4);
  for (const auto& probe : socket.sent) EXPECT_EQ(probe.bytes, QByteArray("INX-DC", 6));
}

TEST_F(DeviceDiscoveryTest, FailedActivationIsAppendedToTheAdapterLabel) {
  socket.failActivation = true;
  discovery.StartDiscovery();
  // A failed activation appends ": Cannot connect!!!" to whatever label stands, so a second
  // failure appends again. The status stays "Ready" here, but RestartDiscovery sets "Refreshing"
  // before it tries.
  EXPECT_EQ(view.label, "eth0: Cannot connect!!!");
  EXPECT_EQ(view.status, "Ready");

  discovery.RestartDiscovery();
  EXPECT_EQ(view.label, "eth0: Cannot connect!!!: Cannot connect!!!");
  EXPECT_EQ(view.status, "Refreshing");
  discovery.TimerTick();
  EXPECT_TRUE(socket.sent.isEmpty());
}

TEST_F(DeviceDiscoveryTest, SendErrorReachesTheCaller) {
  socket.failSend = true;
  // Discovery does not catch a failing send: both the first probe and a timer probe throw to the
  // caller, and the status is left at "Ready".
  EXPECT_THROW(discovery.StartDiscovery(), PlatformError);
  EXPECT_EQ(view.status, "Ready");
  EXPECT_THROW(discovery.TimerTick(), PlatformError);
}

TEST_F(DeviceDiscoveryTest, NewDeviceIsQueriedAndWrittenOnce) {
  // The record handed to the runner already has the MAC, sender address and name from the
  // announcement.
  discovery.DataIn(Announcement(QStringLiteral("10.0.0.5")));
  ASSERT_EQ(runner.started.size(), 1);
  EXPECT_EQ(runner.started[0].MAC, kMac);
  EXPECT_EQ(runner.started[0].IpAddress, "10.0.0.5");
  EXPECT_EQ(runner.started[0].Name, "Speaker");
  EXPECT_EQ(table.RecordCount(), 0) << "no row before the answer";

  // An answer with older firmware gets row number 1 and is marked for update.
  runner.Finish(QueryOutcome::Result::Succeeded, kOlder);
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  EXPECT_EQ(table.AsInteger(DeviceColumn::Nr), 1);
  EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateMarked);

  for (int i = 0; i < 3; ++i) discovery.DataIn(Announcement());
  EXPECT_EQ(runner.started.size(), 1) << "an unchanged device is not asked again";
}

// The known device's row holds position 3 from its query, and Announcement() sends byte 14 as 2 by
// default. A byte equal to the stored position counts as a change, while position - 1 does not, so
// the byte is compared as one less than the stored position.
TEST_F(DeviceDiscoveryTest, ChangeDetection) {
  struct Case {
    const char* what;
    Datagram datagram;
    bool queried;
  } cases[] = {
      {"unchanged", Announcement(), false},
      {"new address", Announcement(QStringLiteral("10.0.0.6")), true},
      {"byte 14 is position - 1", Announcement(QStringLiteral("10.0.0.5"), 2), false},
      {"byte 14 equals position", Announcement(QStringLiteral("10.0.0.5"), 3), true},
      {"other length", Announcement(QStringLiteral("10.0.0.5"), 2, 5), true},
      {"not an announcement", Datagram{"INX-DC", "INX-DC", "10.0.0.5", 9454}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case empties the table, resets the runner's record and builds the known device anew, so
    // cases never see each other's rows or queries.
    table.EmptyDataSet();
    runner.started.clear();
    runner.finished = 0;
    KnownDevice();
    discovery.DataIn(c.datagram);
    EXPECT_EQ(runner.started.size(), c.queried ? 2 : 1);
    while (runner.Unfinished() > 0) runner.Finish(QueryOutcome::Result::Failed);
  }
}

TEST_F(DeviceDiscoveryTest, NewAddressEndsInTheRow) {
  KnownDevice();
  // A new address starts a query, and its successful answer updates the existing row instead of
  // adding a second one.
  discovery.DataIn(Announcement(QStringLiteral("10.0.0.77")));
  runner.Finish(QueryOutcome::Result::Succeeded, kRelease);
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  EXPECT_EQ(table.AsText(DeviceColumn::IpAddress), "10.0.0.77");
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(DeviceDiscoveryTest, DeviceBackFromItsUpdateReadsResetOk) {
  // Both installing and resetting count as a return from an update: the next announcement sets
  // "Reset OK" and UpdateOff at once and queries the device again.
  for (int state : {UpdateInstalling, UpdateResetting}) {
    SCOPED_TRACE(state);
    table.EmptyDataSet();
    KnownDevice(kOlder);
    SetRowUpdate(state);
    const int queries = runner.started.size();

    discovery.DataIn(Announcement());
    ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
    EXPECT_EQ(table.AsText(DeviceColumn::Progress), "Reset OK");
    EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateOff);
    ASSERT_EQ(runner.started.size(), queries + 1);

    // The answer is still older than the release, yet the row is not marked again right after the
    // reset.
    runner.Finish(QueryOutcome::Result::Succeeded, kOlder);
    ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
    EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateOff) << "still older, but just reset";
  }
  SetRowUpdate(UpdateStarted);
  discovery.DataIn(Announcement());
  EXPECT_EQ(runner.Unfinished(), 0) << "state 2 is not a return from an update";
}

// The job's last report can arrive while the query started by the device's
// return is still running; the row must still end as "Reset OK".
TEST_F(DeviceDiscoveryTest, JobReportDuringTheReturnQueryStillEndsResetOk) {
  KnownDevice(kOlder);
  SetRowUpdate(UpdateResetting);
  discovery.DataIn(Announcement());  // back from its reboot: "Reset OK", query started
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  table.Edit();  // the job's last report lands meanwhile
  table.SetText(DeviceColumn::Progress, QStringLiteral("Done! Resetting, please wait!"));
  table.SetInteger(DeviceColumn::Update, UpdateResetting);
  table.Post();

  // This answer arrives after the job has rewritten the row, and the row keeps UpdateResetting, so
  // the next announcement can still finish it as "Reset OK".
  runner.Finish(QueryOutcome::Result::Succeeded, kRelease);
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateResetting) << "not left stuck at 0";

  discovery.DataIn(Announcement());  // its next announcement
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  EXPECT_EQ(table.AsText(DeviceColumn::Progress), "Reset OK");
  EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateOff);
}

TEST_F(DeviceDiscoveryTest, OneQueryPerMacInFlight) {
  // Two announcements with the same MAC start only one query; the third, with a different MAC,
  // starts its own.
  discovery.DataIn(Announcement());
  discovery.DataIn(Announcement(QStringLiteral("10.0.0.9")));
  discovery.DataIn(
      Announcement(QStringLiteral("10.0.0.6"), 2, 4, QByteArray::fromHex("0000000000AA")));
  EXPECT_EQ(runner.started.size(), 2) << "second announcement of the same MAC ignored";
  EXPECT_TRUE(discovery.QueryInFlight(kMac));

  runner.Finish(QueryOutcome::Result::Failed);
  EXPECT_FALSE(discovery.QueryInFlight(kMac));
  EXPECT_EQ(table.RecordCount(), 0) << "a failed query leaves no trace";
  discovery.DataIn(Announcement());
  EXPECT_EQ(runner.started.size(), 3) << "asked again after the failure";

  // A device back from its update while a query runs: "Reset OK" now, no second query.
  runner.Finish(QueryOutcome::Result::Succeeded);
  // Both open queries succeed, leaving a row for kMac. The device then returns from a new address,
  // starting a query that stays open, and its row is set to resetting.
  runner.Finish(QueryOutcome::Result::Succeeded);
  discovery.DataIn(Announcement(QStringLiteral("10.0.0.50")));
  SetRowUpdate(UpdateResetting);
  // The query from the previous announcement is still open, so this one starts none, yet it still
  // writes "Reset OK" and UpdateOff.
  discovery.DataIn(Announcement(QStringLiteral("10.0.0.50")));
  EXPECT_EQ(runner.Unfinished(), 1);
  EXPECT_EQ(table.AsText(DeviceColumn::Progress), "Reset OK");
  EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateOff);
}

// A host that announces ever new MACs (garbage, a broken device) and does
// not answer holds one query at a time, so the other devices are still asked.
TEST_F(DeviceDiscoveryTest, OneQueryPerSenderAddressInFlight) {
  const QString host = QStringLiteral("10.0.0.66");
  // Fifty different MACs from one host that never answers: only the first starts a query, since a
  // sender address holds at most one at a time.
  for (int i = 0; i < 50; ++i)
    discovery.DataIn(Announcement(host, 2, 4, QByteArray::fromHex("00000000AA") + char(i)));
  ASSERT_EQ(runner.started.size(), 1);
  discovery.DataIn(Announcement());
  ASSERT_EQ(runner.started.size(), 2) << "another device is asked meanwhile";
  EXPECT_EQ(runner.started[1].MAC, kMac);

  runner.Finish(QueryOutcome::Result::Failed);
  // The host's query was the oldest, so the failure just finished it, and the host's next MAC can
  // be asked.
  discovery.DataIn(Announcement(host, 2, 4, QByteArray::fromHex("00000000BB01")));
  ASSERT_EQ(runner.started.size(), 3) << "the host is asked again once its query has ended";
  EXPECT_EQ(runner.started[2].IpAddress, host);
  EXPECT_EQ(runner.started[2].MAC, "00:00:00:00:BB:01");
}

TEST_F(DeviceDiscoveryTest, ResultsApplyInArrivalOrderAndNumberRows) {
  discovery.DataIn(
      Announcement(QStringLiteral("10.0.0.1"), 0, 4, QByteArray::fromHex("000000000001")));
  discovery.DataIn(
      Announcement(QStringLiteral("10.0.0.2"), 1, 4, QByteArray::fromHex("000000000002")));
  // The second device answers first.
  QueryOutcome second;
  // The second device is finished by hand before the oldest. Rows are numbered in the order
  // answers arrive, so the second device gets Nr 1 and the first gets Nr 2.
  second.record = runner.started[1];
  second.result = QueryOutcome::Result::Succeeded;
  runner.handler(second);
  runner.Finish(QueryOutcome::Result::Succeeded);
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, "00:00:00:00:00:02"));
  EXPECT_EQ(table.AsInteger(DeviceColumn::Nr), 1);
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, "00:00:00:00:00:01"));
  EXPECT_EQ(table.AsInteger(DeviceColumn::Nr), 2);
}

TEST_F(DeviceDiscoveryTest, UnreadableDocumentNamedOncePerDeviceAndReason) {
  const QByteArray mac = QByteArray::fromHex("001B2C3D4E5F");
  const QByteArray otherMac = QByteArray::fromHex("0000000000AA");
  const struct {
    QByteArray mac;
    const char* sender;
    DocumentProblem problem;
    const char* entry;
  } outcomes[] = {
      {mac, "10.0.0.5", DocumentProblem::MissingEntry, "user_pos"},
      {mac, "10.0.0.5", DocumentProblem::MissingEntry, "user_pos"},  // shown already
      {mac, "10.0.0.5", DocumentProblem::NotJson, ""},
      {otherMac, "10.0.0.6", DocumentProblem::MissingEntry, "user_pos"},
      {mac, "10.0.0.5", DocumentProblem::MissingEntry, "user_pos"},  // shown already
      {otherMac, "10.0.0.6", DocumentProblem::TooDeep, ""},
      {mac, "10.0.0.5", DocumentProblem::Unreadable, ""},
  };
  // Each round announces and then fails with an unreadable document. A message is shown only for a
  // device and reason not shown before, so 5 of the 7 outcomes reach the view. No row is ever
  // written, so every announcement starts a new query.
  for (const auto& o : outcomes) {
    discovery.DataIn(Announcement(QString::fromLatin1(o.sender), 2, 4, o.mac));
    runner.FinishUnreadable(o.problem, QString::fromLatin1(o.entry));
  }
  const QString first = QStringLiteral(
      "Device 10.0.0.5 (MAC 00:1B:2C:3D:4E:5F) sent information "
      "that cannot be read: ");
  const QString second = QStringLiteral(
      "Device 10.0.0.6 (MAC 00:00:00:00:00:AA) sent information "
      "that cannot be read: ");
  EXPECT_EQ(view.errors.join(QLatin1Char('\n')).toStdString(),
            QStringList({first + "the entry \"user_pos\" is missing.",
                         first + "it is not a JSON document.",
                         second + "the entry \"user_pos\" is missing.",
                         second + "it is nested too deeply.", first + "it is damaged."})
                .join(QLatin1Char('\n'))
                .toStdString());
  EXPECT_EQ(table.RecordCount(), 0) << "a document error writes no row";
  EXPECT_EQ(runner.started.size(), 7) << "the device is still asked at each announcement";
}

TEST_F(DeviceDiscoveryTest, ErrorCountsAsShownOnlyOnceTheViewTookIt) {
  // The view throws on the first error. The exception passes out through the handler, and the
  // error is not remembered as shown, so the same reason is shown at the next failure.
  view.refuseNext = true;
  discovery.DataIn(Announcement());
  EXPECT_THROW(runner.FinishUnreadable(DocumentProblem::NotJson), PlatformError);
  EXPECT_TRUE(view.errors.isEmpty());

  discovery.DataIn(Announcement());
  runner.FinishUnreadable(DocumentProblem::NotJson);
  EXPECT_EQ(view.errors.size(), 1) << "shown at the device's next failure";
}

TEST_F(DeviceDiscoveryTest, RefreshDropsResultsOfEarlierQueries) {
  // The query started before the refresh stays in flight and blocks a new one for the MAC, but its
  // answer is discarded once it ends.
  discovery.StartDiscovery();
  discovery.DataIn(Announcement());
  discovery.RestartDiscovery();
  discovery.DataIn(Announcement());
  EXPECT_EQ(runner.started.size(), 1) << "still in flight";
  runner.Finish(QueryOutcome::Result::Succeeded);
  EXPECT_EQ(table.RecordCount(), 0) << "the answer belongs to before the refresh";

  // With the stale query ended, the MAC can be asked again; its answer makes the first row of the
  // emptied table, numbered 1.
  discovery.DataIn(Announcement());
  runner.Finish(QueryOutcome::Result::Succeeded);
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  EXPECT_EQ(table.AsInteger(DeviceColumn::Nr), 1);
}

TEST_F(DeviceDiscoveryTest, AskingADeviceRefreshesItsRowAndEveryOutcomeIsObserved) {
  QList<QueryOutcome> observed;
  // The observer receives every outcome, whether or not it writes a row: the one from KnownDevice,
  // the QueryDevice answer and the two after the refresh, four in all.
  discovery.SetQueryObserver([&](const QueryOutcome& o) { observed << o; });
  KnownDevice(kOlder);
  // QueryDevice asks a known device again, and the second call starts nothing while the first is
  // open. The started record takes its name from the row.
  discovery.QueryDevice(kMac, QStringLiteral("10.0.0.5"));
  discovery.QueryDevice(kMac, QStringLiteral("10.0.0.5"));
  ASSERT_EQ(runner.Unfinished(), 1) << "one query per device at a time";
  EXPECT_EQ(runner.started.last().Name, QStringLiteral("Speaker")) << "the row keeps its name";
  runner.Finish(QueryOutcome::Result::Succeeded, kRelease);
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, kMac));
  EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateOff) << "refreshed: now at the release";
  EXPECT_EQ(table.AsText(DeviceColumn::Name), QStringLiteral("Speaker"));

  // After "Refresh" the device has no row: asked all the same, but its
  // answer makes none (the announcement brings the name).
  discovery.RestartDiscovery();
  // After the refresh there is no row, so QueryDevice still starts a query, but its success writes
  // nothing.
  discovery.QueryDevice(kMac, QStringLiteral("10.0.0.5"));
  runner.Finish(QueryOutcome::Result::Succeeded, kRelease);
  discovery.QueryDevice(kMac, QStringLiteral("10.0.0.5"));
  runner.Finish(QueryOutcome::Result::Failed);
  EXPECT_EQ(table.RecordCount(), 0);
  ASSERT_EQ(observed.size(), 4);
  EXPECT_EQ(observed[2].result, QueryOutcome::Result::Succeeded);
  EXPECT_EQ(observed[3].result, QueryOutcome::Result::Failed);
  EXPECT_EQ(observed[3].record.MAC, kMac);
}

}  // namespace
