// Discovery's activation with the real UDP socket on a loopback test port:
// a port someone else holds, however they hold it, fails the activation on
// the adapter label (a shared port would silently split the devices'
// announcements between the two holders), and a released port is taken
// again at once.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUdpSocket>
#include <functional>
#include <memory>

#include "devices/DeviceDiscovery.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "fakes/FakeQueryRunner.h"
#include "platform/QtUdpSocket.h"

namespace {

const QString kLabel = QStringLiteral("Using Standard Network Adapter");

class LabelView : public DiscoveryView {
 public:
  void SetStatusLine(const QString& text) override { status = text; }
  QString AdapterLabel() const override { return label; }
  void SetAdapterLabel(const QString& text) override { label = text; }
  void ShowQueryError(const QString&) override {}

  QString status = QStringLiteral("Info");
  QString label = kLabel;
};

// The window's discovery socket, moved to a free loopback test port.
struct LoopbackDiscovery {
  explicit LoopbackDiscovery(quint16 port) {
    discovery.ConfigureSocket(QStringLiteral("127.0.0.1"), port);
  }
  QtUdpSocket socket;
  DeviceTable table;
  LabelView view;
  FakeQueryRunner queries;
  DeviceDiscovery discovery{table, socket, view, [] { return FirmwareVersion{}; }, queries};
};

quint16 FreeUdpPort() {
  QUdpSocket probe;
  EXPECT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
  return probe.localPort();
}

TEST(DiscoveryPortIntegration, TakenPortFailsActivationOnTheAdapterLabel) {
  // Each holder keeps the port until the returned object goes.
  using Holder = std::function<std::shared_ptr<void>(quint16 port)>;
  auto bound = [](QAbstractSocket::BindMode mode) -> Holder {
    return [mode](quint16 port) {
      auto socket = std::make_shared<QUdpSocket>();
      EXPECT_TRUE(socket->bind(QHostAddress::AnyIPv4, port, mode));
      return socket;
    };
  };
  const struct {
    const char* name;
    Holder hold;
  } holders[] = {
      {"a second copy of the program",
       [](quint16 port) {
         auto first = std::make_shared<LoopbackDiscovery>(port);
         first->discovery.StartDiscovery();
         EXPECT_TRUE(first->discovery.Active());
         return first;
       }},
      {"a program that shares the port",
       bound(QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)},
      {"a program that holds the port alone", bound(QAbstractSocket::DontShareAddress)},
  };
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.name);
    const quint16 port = FreeUdpPort();
    LoopbackDiscovery second(port);
    std::shared_ptr<void> other = holder.hold(port);

    second.discovery.StartDiscovery();
    EXPECT_FALSE(second.discovery.Active());
    EXPECT_EQ(second.view.label.toStdString(), "Using Standard Network Adapter: Cannot connect!!!");
    EXPECT_EQ(second.view.status.toStdString(), "Info") << "no probe, no status";

    // Released, the port is taken again at once ("Refresh").
    other.reset();
    second.discovery.RestartDiscovery();
    EXPECT_TRUE(second.discovery.Active());
    EXPECT_EQ(second.view.status.toStdString(), "Searching for devices in the network");
    EXPECT_EQ(second.view.label.toStdString(), "Using Standard Network Adapter: Cannot connect!!!")
        << "the label keeps the earlier failure";
  }
}

TEST(DiscoveryPortIntegration, PortLeftByDiscoveryIsFreeAtOnce) {
  const quint16 port = FreeUdpPort();
  LoopbackDiscovery discovery(port);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    discovery.discovery.RestartDiscovery();  // deactivates and binds again
    ASSERT_TRUE(discovery.discovery.Active());
    EXPECT_EQ(discovery.view.label.toStdString(), kLabel.toStdString());
  }
  discovery.discovery.Deactivate();
  QUdpSocket next;
  EXPECT_TRUE(next.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
      << next.errorString().toStdString();
}

}  // namespace
