/*
 * Raises the running count on each Start and lowers it as each outcome arrives, before forwarding
 * that outcome.
 */
#include "cli/CountingQueryRunner.h"

CountingQueryRunner::CountingQueryRunner(DeviceQueryRunner& inner) : inner_(inner) {
  inner_.SetOutcomeHandler([this](const QueryOutcome& outcome) {
    --running_;
    if (handler_) handler_(outcome);
  });
}

CountingQueryRunner::~CountingQueryRunner() {
  inner_.SetOutcomeHandler(nullptr);
}

void CountingQueryRunner::Start(const TZefoInfo& r) {
  ++running_;
  inner_.Start(r);
}
