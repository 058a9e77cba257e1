// CountingQueryRunner: a DeviceQueryRunner in front of another that counts
// the queries still running, so a command can wait for the answers of the
// devices that announced themselves before it prints the list.
//
// UI thread only, like the runner it wraps (which must outlive it).
#pragma once

#include "devices/DeviceQueryRunner.h"

class CountingQueryRunner : public DeviceQueryRunner {
 public:
  explicit CountingQueryRunner(DeviceQueryRunner& inner);
  ~CountingQueryRunner() override;
  CountingQueryRunner(const CountingQueryRunner&) = delete;
  CountingQueryRunner& operator=(const CountingQueryRunner&) = delete;

  void SetOutcomeHandler(OutcomeHandler handler) override { handler_ = std::move(handler); }
  void Start(const TZefoInfo& r) override;

  int Running() const { return running_; }

 private:
  DeviceQueryRunner& inner_;
  OutcomeHandler handler_;
  int running_ = 0;
};
