/*
 * Builds the adapter dialog's list from the adapter list, keeping only Ethernet adapters.
 */
#include "app/NetAdapterEntries.h"

#include "platform/AdapterList.h"

QString NetAdapterEntries::EntryText(const QString& description, const QString& address) {
  // Padding with 80 spaces and then cutting to 40 gives a fixed-width column: "eth0" becomes
  // "eth0" followed by 36 spaces.
  return (description + QString(80, QLatin1Char(' '))).left(40) + QLatin1Char('\t') + address;
}

NetAdapterEntries NetAdapterEntries::Read(AdapterList& adapters) {
  NetAdapterEntries list;
  adapters.Reset();
  // The second test stops after 19 entries, since slot 0 is kept empty.
  for (int i = 0; i < adapters.AdapterCount() && list.entries.size() + 1 < kSlots; ++i) {
    adapters.SetAdapterIndex(i);
    if (adapters.AdapterType() != QLatin1String("ETHERNET")) continue;
    const QString description = adapters.AdapterDescription();
    const QString address = adapters.AdapterIPAddress();
    list.entries << EntryText(description, address);
    // This is the size after the append: the first entry gives n = 1, so entry k lands in slot k +
    // 1.
    const int n = list.entries.size();
    list.addresses[n] = address;
    list.descriptions[n] = description;
  }
  return list;
}
