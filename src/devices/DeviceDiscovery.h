// DeviceDiscovery: finds the devices on the LAN. It sends the "INX-DC" probe on
// start and at every timer tick, turns each announcement into a change test
// against the device's row, and has new and changed devices queried (off the
// UI thread) before their rows are written.
//
// UI thread only. The table, socket, view and query runner belong to the
// window and must outlive this object. At most one query per MAC and one per
// sender address is in flight.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>

#include "devices/Announcement.h"
#include "devices/DeviceQueryRunner.h"
#include "devices/FirmwareVersion.h"
#include "platform/UdpSocket.h"

class DeviceTable;
class DiscoveryView;

constexpr quint16 kDiscoveryPort = 9454;
inline const QString kDiscoveryBroadcastAddress = QStringLiteral("255.255.255.255");

class DeviceDiscovery {
 public:
  DeviceDiscovery(DeviceTable& table, UdpSocket& socket, DiscoveryView& view,
                  std::function<FirmwareVersion()> releaseVersion, DeviceQueryRunner& queries);
  ~DeviceDiscovery();
  DeviceDiscovery(const DeviceDiscovery&) = delete;
  DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

  static QByteArray Probe() { return QByteArrayLiteral("INX-DC"); }

  // The window's setup of its discovery socket: probes go to `remoteHost`
  // (the broadcast address; tests give a loopback one), port 9454 both ways
  // (tests give a free one), and the socket is left closed until StartDiscovery.
  void ConfigureSocket(const QString& remoteHost = kDiscoveryBroadcastAddress,
                       quint16 port = kDiscoveryPort);
  // The adapter discovery works on: its address, or empty for every adapter.
  // Takes effect when the socket opens next.
  void SetLocalHost(const QString& address) { config_.localHost = address; }
  const QString& LocalHost() const { return config_.localHost; }
  bool Active() const { return socket_.IsOpen(); }
  void Deactivate() { socket_.Close(); }

  // Opens the socket and sends the first probe. A failed activation
  // appends ": Cannot connect!!!" to the adapter label and sends nothing.
  // Throws PlatformError when the probe cannot be sent.
  void StartDiscovery();
  // "Refresh": "Refreshing", deactivate, empty the table, StartDiscovery.
  // Results of queries started before are dropped. Throws like StartDiscovery.
  void RestartDiscovery();
  // The 2-second timer: a probe while the socket is active. Throws
  // PlatformError when the probe cannot be sent.
  void TimerTick();
  // One received datagram; anything that is not an announcement is ignored.
  void DataIn(const Datagram& datagram);

  bool QueryInFlight(const QString& mac) const { return inFlight_.contains(mac); }

  // Sees the outcome of every information query (after its row was written),
  // for code that follows devices beyond their announcements.
  void SetQueryObserver(std::function<void(const QueryOutcome&)> observer) {
    queryObserver_ = std::move(observer);
  }
  // Asks the device at `address` for its information now, unless a query of
  // it is running already. Its row is refreshed as after an announcement; a
  // device without a row gets none (its announcement brings its name).
  void QueryDevice(const QString& mac, const QString& address);

 private:
  // Step 5: compares the row found by MAC with the announcement and marks a
  // device back from its update "Reset OK". True when it must be queried.
  bool NeedsQuery(const Announcement& a);
  void QueryFinished(const QueryOutcome& outcome);
  // Writes a current query's outcome: the row, or an error shown once.
  void ApplyOutcome(const QueryOutcome& outcome);
  void ShowErrorOnce(const QString& mac, const QString& message);

  DeviceTable& table_;
  UdpSocket& socket_;
  UdpConfig config_;
  DiscoveryView& view_;
  std::function<FirmwareVersion()> releaseVersion_;
  DeviceQueryRunner& queries_;

  AnnouncementBuffer buffer_;
  quint64 generation_ = 0;                     // counts RestartDiscovery calls
  QHash<QString, quint64> inFlight_;           // MAC -> generation it was started in
  QSet<QString> addressesInFlight_;            // sender addresses being asked
  QHash<QString, QSet<QString>> shownErrors_;  // MAC -> messages already shown
  QSet<QString> withoutRow_;                   // MACs asked by QueryDevice that had no row
  std::function<void(const QueryOutcome&)> queryObserver_;
};
