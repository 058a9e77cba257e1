/*
 * Reset lists the adapters that are up and have an IPv4 address, rereading Qt's interface list
 * each time. For each one, FactsOf collects Qt's flags and, on Linux, sysfs entries and the driver
 * name. AdapterTypeText and AdapterDescriptionText turn these facts into the stored text. Selected
 * yields null for an index outside the list, so each getter then returns an empty string.
 */
#include "platform/SystemAdapterList.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>

#include "platform/AdapterTypeRule.h"

#ifdef Q_OS_LINUX
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

#ifdef Q_OS_LINUX
// The kernel driver's name as ethtool reports it; also known for virtual
// devices (veth, bridge, tun), which have no device entry in sysfs.
QString EthtoolDriver(const QString& name) {
  const QByteArray raw = name.toLocal8Bit();
  // ifr_name holds IFNAMSIZ bytes including the terminating zero, so a name that long or longer
  // gives no driver; the zero comes from request{} being zero-initialized.
  if (raw.isEmpty() || raw.size() >= IFNAMSIZ) return {};
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  ifreq request{};
  std::memcpy(request.ifr_name, raw.constData(), raw.size());
  request.ifr_data = reinterpret_cast<char*>(&info);
  // Any failure, such as a driver without ethtool support, gives an empty name, and FactsOf then
  // falls back to the sysfs driver link.
  const bool ok = ::ioctl(fd, SIOCETHTOOL, &request) == 0;
  ::close(fd);
  if (!ok) return {};
  // A full driver field need not end in a zero, so qstrnlen bounds the read to the array.
  return QString::fromLatin1(info.driver, qstrnlen(info.driver, sizeof info.driver));
}
#endif

AdapterFacts FactsOf(const QNetworkInterface& iface) {
  AdapterFacts facts;
  facts.qtType = iface.type();
  facts.name = iface.name();
  facts.isLoopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
  facts.isPointToPoint = iface.flags().testFlag(QNetworkInterface::IsPointToPoint);
#ifdef Q_OS_LINUX
  const QDir sys(QStringLiteral("/sys/class/net/") + iface.name());
  // Without a sysfs entry osFactsKnown stays false, and Reset then shows Qt's human-readable name.
  if (!sys.exists()) return facts;
  facts.osFactsKnown = true;
  facts.isWireless =
      sys.exists(QStringLiteral("wireless")) || sys.exists(QStringLiteral("phy80211"));
  facts.isBridge = sys.exists(QStringLiteral("bridge"));
  facts.isTunTap = sys.exists(QStringLiteral("tun_flags"));
  facts.hasDevice = sys.exists(QStringLiteral("device"));
  facts.driver = EthtoolDriver(iface.name());
  // device/driver is a symlink to the driver's folder, whose last path component is the driver's
  // name.
  if (facts.driver.isEmpty() && facts.hasDevice) {
    const QString link = QFileInfo(sys.filePath(QStringLiteral("device/driver"))).symLinkTarget();
    facts.driver = QFileInfo(link).fileName();
  }
#endif
  return facts;
}

QString FirstIPv4(const QNetworkInterface& iface) {
  for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
    if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) return entry.ip().toString();
  }
  return {};
}

}  // namespace

SystemAdapterList::SystemAdapterList() {
  Reset();
}

void SystemAdapterList::Reset() {
  adapters_.clear();
  // After a reread the selection returns to the first adapter.
  index_ = 0;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    if (!iface.flags().testFlag(QNetworkInterface::IsUp)) continue;
    const QString address = FirstIPv4(iface);
    if (address.isEmpty()) continue;
    const AdapterFacts facts = FactsOf(iface);
    // On Linux the name is all Qt knows; elsewhere its friendly name says more.
    const QString name = facts.osFactsKnown ? iface.name() : iface.humanReadableName();
    adapters_.append({AdapterTypeText(facts), AdapterDescriptionText(name, facts.driver), address});
  }
}

const SystemAdapterList::Adapter* SystemAdapterList::Selected() const {
  // Any index outside the list, negative ones included, selects nothing.
  return index_ >= 0 && index_ < adapters_.size() ? &adapters_[index_] : nullptr;
}

QString SystemAdapterList::AdapterType() const {
  return Selected() ? Selected()->type : QString();
}

QString SystemAdapterList::AdapterDescription() const {
  return Selected() ? Selected()->description : QString();
}

QString SystemAdapterList::AdapterIPAddress() const {
  return Selected() ? Selected()->address : QString();
}
