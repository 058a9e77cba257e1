// SystemAdapterList: AdapterList over Qt's network interface list. Only
// adapters with an IPv4 address are listed. UI thread only.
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
