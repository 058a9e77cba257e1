// The main window's adapter choice over a scripted dialog: what each result
// does to discovery's adapter, the adapter label and SelectedAdapterAddress,
// and when discovery is started again.
#include <gtest/gtest.h>

#include <QStringList>

#include "app/NetworkAdapterChoice.h"
#include "devices/DeviceDiscovery.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeQueryRunner.h"
#include "fakes/FakeUdpSocket.h"

namespace {

// A view that swallows all discovery output and always reports an empty adapter label.
class SilentView : public DiscoveryView {
 public:
  void SetStatusLine(const QString&) override {}
  QString AdapterLabel() const override { return {}; }
  void SetAdapterLabel(const QString&) override {}
  void ShowQueryError(const QString&) override {}
};

class NetworkAdapterChoiceTest : public ::testing::Test {
 protected:
  // The choice gets discovery, a predicate over the fixture's updateInProgress flag, a reference
  // to selectedAdapterAddress, and four hooks: the dialog, the label setter, start and restart.
  // Each hook writes to calls, so the tests can check the order.
  NetworkAdapterChoiceTest()
      : choice(
            discovery, [this] { return updateInProgress; }, selectedAdapterAddress,
            AdapterChoiceHooks{[this](bool showCloseApp, QString* address, QString* description) {
                                 calls << (showCloseApp ? "dialog with Close App" : "dialog");
                                 // Records the socket's state while the dialog is open, which
                                 // proves discovery is deactivated before the dialog appears.
                                 calls << (udp.active ? "socket active" : "socket inactive");
                                 *address = dialogAddress;
                                 *description = dialogDescription;
                                 return dialogResult;
                               },
                               [this](const QString& text) { label = text; },
                               [this] {
                                 calls << "start";
                                 discovery.StartDiscovery();
                               },
                               [this] {
                                 calls << "restart";
                                 discovery.RestartDiscovery();
                               }}) {}

  // The dialog's answer: its result and, for 1, the chosen adapter.
  void Answer(int result, const char* address = "", const char* description = "") {
    // Scripts the next dialog answer and clears calls, so each expectation sees only the next
    // choice.
    dialogResult = result;
    dialogAddress = QString::fromLatin1(address);
    dialogDescription = QString::fromLatin1(description);
    calls.clear();
  }

  FakeUdpSocket udp;
  DeviceTable table;
  SilentView view;
  FakeQueryRunner queries;
  // Discovery runs over the fake socket, view and query runner; its firmware-version source
  // returns a default value.
  DeviceDiscovery discovery{table, udp, view, [] { return FirmwareVersion{}; }, queries};
  bool updateInProgress = false;
  QString selectedAdapterAddress;
  QString label = QStringLiteral("Using Standard Network Adapter");
  QStringList calls;
  int dialogResult = 0;
  QString dialogAddress, dialogDescription;
  // Declared last, so every member the constructor captures or references is initialised before
  // it.
  NetworkAdapterChoice choice;
};

// Result 1 sets discovery's local host to the chosen address, puts the description on the label
// and stores the address. Result 6 clears the host, sets the all-adapters label and reads the
// empty host back.
TEST_F(NetworkAdapterChoiceTest, UseSelectedThenUseAll) {
  Answer(1, "10.1.0.5", "veth-b (veth)");
  EXPECT_FALSE(choice.ChooseNetworkAdapter(false));
  EXPECT_EQ(discovery.LocalHost(), QStringLiteral("10.1.0.5"));
  EXPECT_EQ(label, QStringLiteral("veth-b (veth)"));
  EXPECT_EQ(selectedAdapterAddress, QStringLiteral("10.1.0.5"));
  discovery.StartDiscovery();
  EXPECT_EQ(udp.config.localHost, QStringLiteral("10.1.0.5")) << "the socket opens on it";
  // Deactivating leaves the socket off, so the next choice starts from an inactive socket.
  discovery.Deactivate();

  Answer(6);
  EXPECT_FALSE(choice.ChooseNetworkAdapter(false));
  EXPECT_EQ(discovery.LocalHost(), QString());
  EXPECT_EQ(label, QStringLiteral("Using All Network Adapters"));
  EXPECT_EQ(selectedAdapterAddress, QString()) << "read back from discovery";
}

// Results 0, 3 and 2, without Close App, keep discovery's host and the label. They only refill
// selectedAdapterAddress from discovery's current host, 10.0.0.5.
TEST_F(NetworkAdapterChoiceTest, OtherResultsChangeNothingButTheReadBack) {
  discovery.SetLocalHost(QStringLiteral("10.0.0.5"));
  for (int result : {0, 3, 2}) {
    SCOPED_TRACE(result);
    Answer(result, "10.9.9.9", "not taken");
    selectedAdapterAddress.clear();
    EXPECT_FALSE(choice.ChooseNetworkAdapter(false)) << "without Close App nothing ends";
    EXPECT_EQ(discovery.LocalHost(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(label, QStringLiteral("Using Standard Network Adapter"));
    EXPECT_EQ(selectedAdapterAddress, QStringLiteral("10.0.0.5"));
  }
}

// An active socket is turned off for the dialog and started again afterwards. An inactive one
// stays off, so no start call follows.
TEST_F(NetworkAdapterChoiceTest, DeactivatesDuringTheDialogAndReactivates) {
  udp.active = true;
  Answer(1, "10.0.0.5", "eth0");
  choice.ChooseNetworkAdapter(false);
  EXPECT_EQ(calls, (QStringList{"dialog", "socket inactive", "start"}));
  EXPECT_TRUE(udp.active);

  udp.active = false;
  Answer(6);
  choice.ChooseNetworkAdapter(false);
  EXPECT_EQ(calls, (QStringList{"dialog", "socket inactive"})) << "stays off when it was off";
}

// The button always restarts discovery after the dialog, whatever the result and even when the
// socket was off before.
TEST_F(NetworkAdapterChoiceTest, ButtonRestartsDiscoveryWhateverTheResult) {
  for (int result : {1, 2, 6, 0}) {
    SCOPED_TRACE(result);
    Answer(result, "10.0.0.5", "eth0");
    choice.ButtonSelectNetworkClick();
    EXPECT_EQ(calls, (QStringList{"dialog", "socket inactive", "restart"}));
    EXPECT_TRUE(udp.active) << "activated also when it was not active before";
    udp.active = false;
  }
}

// While an update runs, the button opens no dialog and leaves the socket and the host untouched.
TEST_F(NetworkAdapterChoiceTest, ButtonDoesNothingDuringAnUpdateRun) {
  updateInProgress = true;
  udp.active = true;
  Answer(1, "10.0.0.5", "eth0");
  choice.ButtonSelectNetworkClick();
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(udp.active);
  EXPECT_EQ(discovery.LocalHost(), QString());
}

// At start-up only exact "ETHERNET" adapters are counted. One of them means no dialog and the
// standard label. Two mean a dialog with Close App, where result 2 returns true and result 1
// applies the choice; in both cases the socket stays off.
TEST_F(NetworkAdapterChoiceTest, StartUpOffersTheDialogFromTwoEthernetAdapters) {
  FakeAdapterList adapters;
  const FakeAdapterList::Adapter eth{QStringLiteral("ETHERNET"), QStringLiteral("eth0"),
                                     QStringLiteral("10.0.0.5")};
  adapters.adapters = {
      eth,
      {QStringLiteral("Ethernet"), QStringLiteral("x"), QStringLiteral("1.1.1.1")},
      {QStringLiteral("LOOPBACK"), QStringLiteral("lo"), QStringLiteral("127.0.0.1")}};
  // The label starts with another value, so a change to the standard text proves start-up wrote
  // it.
  label = QStringLiteral("AdapterName");
  Answer(2);
  EXPECT_FALSE(choice.ChooseAtStartUp(adapters)) << "one Ethernet adapter: no dialog";
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(label, QStringLiteral("Using Standard Network Adapter"));

  // A second copy of the same adapter raises the Ethernet count to two.
  adapters.adapters << eth;
  Answer(2);
  EXPECT_TRUE(choice.ChooseAtStartUp(adapters)) << "Close App, or closed without a button";
  EXPECT_EQ(calls, (QStringList{"dialog with Close App", "socket inactive"}));
  EXPECT_FALSE(udp.active) << "nothing is sent";

  Answer(1, "10.0.0.5", "eth0");
  EXPECT_FALSE(choice.ChooseAtStartUp(adapters));
  EXPECT_EQ(label, QStringLiteral("eth0"));
  EXPECT_EQ(selectedAdapterAddress, QStringLiteral("10.0.0.5"));
  EXPECT_FALSE(udp.active) << "discovery is started later, by the server check";
}

}  // namespace
