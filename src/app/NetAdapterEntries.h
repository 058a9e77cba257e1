// NetAdapterEntries: the adapter dialog's list, apart from the dialog — the
// entry texts and the slots that map a list index to its adapter. Entry k
// (from 0) sits in slot k + 1; slot 0 stays empty, so "nothing selected"
// (index -1) reads empty texts. With 20 slots the list holds at most 19
// adapters; further Ethernet adapters are left out.
//
// Plain functions and data; UI thread (the adapter list is UI-thread only).
#pragma once

#include <QString>
#include <QStringList>
#include <array>

class AdapterList;

struct NetAdapterEntries {
  static constexpr int kSlots = 20;
  using Slots = std::array<QString, kSlots>;

  // The description padded with spaces or cut to 40 UTF-16 units, a tab,
  // the address.
  static QString EntryText(const QString& description, const QString& address);

  // Reads the adapters afresh and keeps those whose type is exactly
  // "ETHERNET", in the list's order.
  static NetAdapterEntries Read(AdapterList& adapters);

  // The slot's texts for a list index; slot 0 (empty) for -1 or an index
  // that has no entry.
  QString AddressAt(int listIndex) const { return addresses[SlotOf(listIndex)]; }
  QString DescriptionAt(int listIndex) const { return descriptions[SlotOf(listIndex)]; }

  QStringList entries;
  Slots addresses;
  Slots descriptions;

 private:
  static int SlotOf(int listIndex) {
    return listIndex >= 0 && listIndex + 1 < kSlots ? listIndex + 1 : 0;
  }
};
