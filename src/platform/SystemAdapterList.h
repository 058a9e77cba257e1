// SystemAdapterList: AdapterList over Qt's network interface list, with the
// OS consulted where Qt cannot tell wired from wireless or virtual adapters
// (the rule and its reasons are in AdapterTypeRule.h). Lists only adapters
// that are up and have an IPv4 address, one entry per adapter with its first
// IPv4 address, in the order Qt reports them.
//
// UI thread only. Reset reads the system afresh; the constructor does once.
#pragma once

#include <QVector>

#include "platform/AdapterList.h"

class SystemAdapterList : public AdapterList {
 public:
  SystemAdapterList();
  void Reset() override;
  int AdapterCount() const override { return adapters_.size(); }
  void SetAdapterIndex(int index) override { index_ = index; }
  QString AdapterType() const override;
  QString AdapterDescription() const override;
  QString AdapterIPAddress() const override;

 private:
  struct Adapter {
    QString type;
    QString description;
    QString address;
  };
  const Adapter* Selected() const;

  QVector<Adapter> adapters_;
  int index_ = 0;
};
