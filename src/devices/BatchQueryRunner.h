// BatchQueryRunner: the DeviceQueryRunner of the program. Each query is one
// POST of an HttpPostBatch, all of them served by the batch's one thread,
// at most kMaxParallelQueries at a time. The answer is read into the
// device's record on that thread and the outcome is posted to the UI thread
// through a UiMailbox, in the order the queries end.
//
// Construct, Start and destroy on the UI thread. The runner owns the batch
// and the mailbox; destruction closes the mailbox, then destroys the batch
// (which aborts its requests and joins its thread): nothing is delivered
// afterwards.
#pragma once

#include <QtGlobal>
#include <memory>

#include "devices/DeviceQueryRunner.h"

class HttpPostBatch;
class UiMailbox;

class BatchQueryRunner : public DeviceQueryRunner {
 public:
  // Enough for a large fleet answering at once, with a few hanging devices
  // holding a place each until their time-out.
  static constexpr int kMaxParallelQueries = 32;

  // `port` 0 asks the devices' own port; another value is for loopback tests.
  explicit BatchQueryRunner(std::unique_ptr<HttpPostBatch> batch, quint16 port = 0);
  ~BatchQueryRunner() override;
  BatchQueryRunner(const BatchQueryRunner&) = delete;
  BatchQueryRunner& operator=(const BatchQueryRunner&) = delete;

  void SetOutcomeHandler(OutcomeHandler handler) override;
  void Start(const TZefoInfo& r) override;

 private:
  std::unique_ptr<UiMailbox> mailbox_;
  std::unique_ptr<HttpPostBatch> batch_;
  quint16 port_;
  OutcomeHandler handler_;
};
