/*
 * Maps an adapter's facts to one type text by testing categories in a fixed order, the first match
 * winning, so "ETHERNET" is reached only after loopback, wireless, bridge, tunnel and non-Ethernet
 * types are ruled out.
 */
#include "platform/AdapterTypeRule.h"

namespace {

bool IsWirelessType(QNetworkInterface::InterfaceType type) {
  switch (type) {
    case QNetworkInterface::Wifi:
    case QNetworkInterface::Ieee80216:
    case QNetworkInterface::Ieee802154:
    case QNetworkInterface::SixLoWPAN:
      return true;
    default:
      return false;
  }
}

bool IsTunnelType(QNetworkInterface::InterfaceType type) {
  return type == QNetworkInterface::Virtual || type == QNetworkInterface::Ppp;
}

}  // namespace

QString AdapterTypeText(const AdapterFacts& f) {
  if (f.isLoopback || f.qtType == QNetworkInterface::Loopback) return QStringLiteral("LOOPBACK");
  const bool osWireless = f.osFactsKnown && f.isWireless;
  // Wireless is tested before anything else Ethernet-like because Qt may call a Wi-Fi card
  // Ethernet: qtType Ethernet with osFactsKnown and isWireless gives "WIRELESS".
  if (IsWirelessType(f.qtType) || osWireless) return QStringLiteral("WIRELESS");
  const QString driver = f.osFactsKnown ? f.driver : QString();
  if (f.osFactsKnown && (f.isBridge || driver == QLatin1String("bridge")))
    return QStringLiteral("BRIDGE");
  const bool osTunnel = f.osFactsKnown && (f.isTunTap || driver == QLatin1String("tun"));
  if (IsTunnelType(f.qtType) || f.isPointToPoint || osTunnel) return QStringLiteral("TUNNEL");
  if (f.qtType != QNetworkInterface::Ethernet) return QStringLiteral("OTHER");
  // Without OS facts hasDevice and driver are ignored, so any remaining Qt Ethernet adapter is
  // "ETHERNET".
  if (!f.osFactsKnown || f.hasDevice || driver == QLatin1String("veth"))
    return QStringLiteral("ETHERNET");
  return QStringLiteral("VIRTUAL");
}

QString AdapterDescriptionText(const QString& name, const QString& driver) {
  return driver.isEmpty() ? name : name + QStringLiteral(" (") + driver + QLatin1Char(')');
}
