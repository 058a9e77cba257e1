// DeviceQueryRunner: runs device information queries away from the UI thread
// and hands each outcome back on the UI thread, in the order the queries end.
// Start, SetOutcomeHandler and destruction on the UI thread; the handler runs
// there too. An outcome is never delivered after the runner is destroyed.
#pragma once

#include <QString>
#include <functional>

#include "devices/ZefoInfo.h"
#include "platform/DocumentReadError.h"

struct QueryOutcome {
  enum class Result {
    Succeeded,      // record filled: write its row
    Failed,         // the request failed: no trace, the next announcement retries
    DocumentError,  // the answer could not be read: problem says why
  };
  TZefoInfo record;  // the record as the query left it
  Result result = Result::Failed;
  DocumentProblem problem = DocumentProblem::Unreadable;
  QString missingEntry;  // with DocumentProblem::MissingEntry
};

class DeviceQueryRunner {
 public:
  using OutcomeHandler = std::function<void(const QueryOutcome&)>;
  virtual ~DeviceQueryRunner() = default;

  virtual void SetOutcomeHandler(OutcomeHandler handler) = 0;
  // Queues one query for the device `r` (IpAddress and MAC set); returns at once.
  virtual void Start(const TZefoInfo& r) = 0;
};
