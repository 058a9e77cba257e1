// AdapterTypeRule: which type text an adapter gets, decided from facts that
// Qt and the OS report about it, so the rule can be tested with any facts.
//
// "ETHERNET" (exactly, upper case) goes to wired Ethernet adapters only:
//  - Qt must call it Ethernet, and it must be neither loopback nor
//    point-to-point;
//  - not wireless: Qt's Wi-Fi types, or on Linux a `wireless` or `phy80211`
//    entry under /sys/class/net/<if> (Qt may report a Wi-Fi card as Ethernet);
//  - not a bridge (`bridge` entry or driver "bridge") and not a tun/tap
//    device (`tun_flags` entry or driver "tun");
//  - on Linux it must either sit on hardware (a `device` entry: PCI, USB,
//    virtio NICs) or be one end of a veth pair (driver "veth"). A veth end
//    is a virtual cable: containers and network namespaces reach a wired
//    segment through it, which is how our test LANs are built. Every other
//    virtual device (dummy, ifb, macvlan, vlan, bond, ...) only relays or
//    simulates traffic and is reported as "VIRTUAL".
// Without OS facts (other systems) Qt's Ethernet type decides alone.
//
// Pure functions; any thread.
#pragma once

#include <QNetworkInterface>
#include <QString>

struct AdapterFacts {
  QNetworkInterface::InterfaceType qtType = QNetworkInterface::Unknown;
  QString name;             // the system's name ("eth0")
  bool isLoopback = false;  // Qt's loopback flag
  bool isPointToPoint = false;
  // What the OS tells beyond Qt; osFactsKnown false leaves them unused.
  bool osFactsKnown = false;
  bool isWireless = false;  // /sys/class/net/<if>/wireless or phy80211
  bool isBridge = false;    // /sys/class/net/<if>/bridge
  bool isTunTap = false;    // /sys/class/net/<if>/tun_flags
  bool hasDevice = false;   // /sys/class/net/<if>/device: backed by hardware
  QString driver;           // kernel driver name, empty when unknown
};

// "ETHERNET", "LOOPBACK", "WIRELESS", "BRIDGE", "TUNNEL", "VIRTUAL" or "OTHER".
QString AdapterTypeText(const AdapterFacts& facts);

// Human-readable description: the name, followed by the driver in
// parentheses when one is known ("eth0 (e1000e)").
QString AdapterDescriptionText(const QString& name, const QString& driver);
