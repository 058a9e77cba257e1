// The adapter type rule on injected interface facts: only wired Ethernet
// (hardware NICs and veth ends) reads "ETHERNET".
#include <gtest/gtest.h>

#include "platform/AdapterTypeRule.h"

namespace {

// Builds facts the way a Linux host reports them: name, Qt's type and driver, with osFactsKnown
// set so the rule may use them. The other flags keep their defaults, and each case sets the ones
// it needs.
AdapterFacts Linux(const char* name, QNetworkInterface::InterfaceType type, const char* driver) {
  AdapterFacts f;
  f.qtType = type;
  f.name = QString::fromLatin1(name);
  f.osFactsKnown = true;
  f.driver = QString::fromLatin1(driver);
  return f;
}

// Each case pairs one set of facts with its expected text, so the table shows which fact wins when
// they disagree: a wireless flag beats Qt's Ethernet type and gives "WIRELESS", and a "bridge"
// driver alone, without isBridge, still gives "BRIDGE".
TEST(AdapterTypeRule, TypeTextFromFacts) {
  using QNI = QNetworkInterface;
  struct Case {
    const char* what;
    AdapterFacts facts;
    const char* expected;
  };
  AdapterFacts nic = Linux("eth0", QNI::Ethernet, "e1000e");
  nic.hasDevice = true;
  AdapterFacts usbNicUnknownDriver = Linux("enx001b2c", QNI::Ethernet, "");
  usbNicUnknownDriver.hasDevice = true;
  AdapterFacts veth = Linux("veth-a", QNI::Ethernet, "veth");
  AdapterFacts loopback = Linux("lo", QNI::Loopback, "");
  loopback.isLoopback = true;
  AdapterFacts wifiSeenAsEthernet = Linux("wlan0", QNI::Ethernet, "iwlwifi");
  wifiSeenAsEthernet.hasDevice = true;
  wifiSeenAsEthernet.isWireless = true;
  AdapterFacts wifi = Linux("wlp2s0", QNI::Wifi, "iwlwifi");
  wifi.hasDevice = true;
  AdapterFacts bridge = Linux("br0", QNI::Ethernet, "bridge");
  bridge.isBridge = true;
  AdapterFacts bridgeByDriver = Linux("virbr0", QNI::Ethernet, "bridge");
  AdapterFacts tap = Linux("tap0", QNI::Ethernet, "tun");
  tap.isTunTap = true;
  AdapterFacts tun = Linux("tun0", QNI::Unknown, "tun");
  tun.isTunTap = true;
  tun.isPointToPoint = true;
  AdapterFacts wireguard = Linux("wg0", QNI::Virtual, "wireguard");
  AdapterFacts dummy = Linux("dummy0", QNI::Ethernet, "dummy");
  AdapterFacts macvlan = Linux("mv0", QNI::Ethernet, "macvlan");
  AdapterFacts ifb = Linux("ifb0", QNI::Ethernet, "ifb");
  // Unlike "veth-a", whose driver is "veth", this one has no driver and no device and is expected
  // to read "VIRTUAL", so the name prefix alone does not make it Ethernet.
  AdapterFacts vethWithoutDriver = Linux("veth-b", QNI::Ethernet, "");
  AdapterFacts windowsNic;  // no OS facts: Qt's type decides
  windowsNic.qtType = QNI::Ethernet;
  AdapterFacts windowsWifi;
  windowsWifi.qtType = QNI::Wifi;
  AdapterFacts windowsPpp;
  windowsPpp.qtType = QNI::Ppp;
  // isWireless is set but osFactsKnown is not, so the rule must ignore the flag and fall back to
  // Qt's Ethernet type.
  AdapterFacts ignoredOsFacts;  // facts not marked known are not used
  ignoredOsFacts.qtType = QNI::Ethernet;
  ignoredOsFacts.isWireless = true;

  const Case cases[] = {
      {"wired NIC", nic, "ETHERNET"},
      {"NIC whose driver is unknown", usbNicUnknownDriver, "ETHERNET"},
      {"veth end", veth, "ETHERNET"},
      {"loopback", loopback, "LOOPBACK"},
      {"wireless reported as Ethernet by Qt", wifiSeenAsEthernet, "WIRELESS"},
      {"wireless", wifi, "WIRELESS"},
      {"bridge", bridge, "BRIDGE"},
      {"bridge known by driver only", bridgeByDriver, "BRIDGE"},
      {"tap", tap, "TUNNEL"},
      {"tun", tun, "TUNNEL"},
      {"wireguard", wireguard, "TUNNEL"},
      {"dummy", dummy, "VIRTUAL"},
      {"macvlan", macvlan, "VIRTUAL"},
      {"ifb", ifb, "VIRTUAL"},
      {"virtual device of unknown driver", vethWithoutDriver, "VIRTUAL"},
      {"Ethernet without OS facts", windowsNic, "ETHERNET"},
      {"Wi-Fi without OS facts", windowsWifi, "WIRELESS"},
      {"PPP without OS facts", windowsPpp, "TUNNEL"},
      {"OS facts not marked known", ignoredOsFacts, "ETHERNET"},
  };
  for (const Case& c : cases) {
    // All cases run in one loop, so the trace puts the case's description on any failure.
    SCOPED_TRACE(c.what);
    const QString text = AdapterTypeText(c.facts);
    EXPECT_EQ(text, QString::fromLatin1(c.expected));
    // A separate check against the upper-cased text, so a casing mistake fails with its own
    // message.
    EXPECT_EQ(text, text.toUpper()) << "type texts are upper case, never \"ethernet\"";
  }
}

// The driver is appended in parentheses only when one is given; an empty driver leaves the
// description as the bare name.
TEST(AdapterTypeRule, DescriptionNamesTheDriverWhenKnown) {
  EXPECT_EQ(AdapterDescriptionText(QStringLiteral("eth0"), QStringLiteral("virtio_net")),
            QStringLiteral("eth0 (virtio_net)"));
  EXPECT_EQ(AdapterDescriptionText(QStringLiteral("Ethernet 2"), QString()),
            QStringLiteral("Ethernet 2"));
}

}  // namespace
