// FakeQueryRunner: a DeviceQueryRunner without threads or network. Records the
// queries started; a test completes them with an outcome of its choice.
#pragma once

#include <QList>

#include "devices/DeviceQueryRunner.h"

class FakeQueryRunner : public DeviceQueryRunner {
 public:
  QList<TZefoInfo> started;
  OutcomeHandler handler;

  void SetOutcomeHandler(OutcomeHandler h) override { handler = std::move(h); }
  void Start(const TZefoInfo& r) override { started.append(r); }

  // Completes the oldest started query with a filled record.
  void Succeed(TZefoInfo filled) {
    started.removeFirst();
    QueryOutcome outcome;
    outcome.record = std::move(filled);
    outcome.result = QueryOutcome::Result::Succeeded;
    handler(outcome);
  }
};
