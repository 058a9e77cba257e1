#include "platform/SystemAdapterList.h"

#include <QNetworkInterface>

SystemAdapterList::SystemAdapterList() { Reset(); }

void SystemAdapterList::Reset() {
  adapters_.clear();
  index_ = 0;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      const bool ethernet = iface.type() == QNetworkInterface::Ethernet;
      adapters_.append({ethernet ? QStringLiteral("ETHERNET") : QStringLiteral("OTHER"),
                        iface.humanReadableName(), entry.ip().toString()});
      break;
    }
  }
}

const SystemAdapterList::Adapter* SystemAdapterList::Selected() const {
  return index_ >= 0 && index_ < adapters_.size() ? &adapters_[index_] : nullptr;
}

QString SystemAdapterList::AdapterType() const { return Selected() ? Selected()->type : QString(); }

QString SystemAdapterList::AdapterDescription() const {
  return Selected() ? Selected()->description : QString();
}

QString SystemAdapterList::AdapterIPAddress() const {
  return Selected() ? Selected()->address : QString();
}
