// AdapterList: the host's network adapters, read afresh by Reset and walked
// by index. The type text reads "ETHERNET" exactly for wired Ethernet
// adapters. UI thread only.
#pragma once

#include <QString>

class AdapterList {
 public:
  virtual ~AdapterList() = default;
  virtual void Reset() = 0;
  virtual int AdapterCount() const = 0;
  // Selects the adapter the three readers below describe (from 0).
  virtual void SetAdapterIndex(int index) = 0;
  virtual QString AdapterType() const = 0;
  virtual QString AdapterDescription() const = 0;
  virtual QString AdapterIPAddress() const = 0;
};
