#include "devices/BatchQueryRunner.h"

#include <exception>

#include "devices/DeviceInfoQuery.h"
#include "platform/DocumentReadError.h"
#include "platform/HttpPostBatch.h"
#include "platform/UiMailbox.h"

namespace {

// Runs on the batch's thread.
QueryOutcome OutcomeOf(const TZefoInfo& r, const HttpPostBatch::Answer& answer) {
  QueryOutcome outcome;
  outcome.record = r;
  // Any failure of the request: no trace, the next announcement tries again.
  if (answer.error) return outcome;
  try {
    ReadDeviceInfo(outcome.record, answer.body);
    outcome.result = QueryOutcome::Result::Succeeded;
  } catch (const DocumentReadError& e) {
    outcome.result = QueryOutcome::Result::DocumentError;
    outcome.problem = e.problem();
    outcome.missingEntry = e.entry();
  } catch (const std::exception&) {
    outcome.result = QueryOutcome::Result::DocumentError;
    outcome.problem = DocumentProblem::Unreadable;
  }
  return outcome;
}

}  // namespace

BatchQueryRunner::BatchQueryRunner(std::unique_ptr<HttpPostBatch> batch, quint16 port)
    : mailbox_(std::make_unique<UiMailbox>()), batch_(std::move(batch)), port_(port) {}

BatchQueryRunner::~BatchQueryRunner() {
  mailbox_->Close();  // outcomes already queued are dropped
  batch_.reset();     // joins the thread that posts to the mailbox
}

void BatchQueryRunner::SetOutcomeHandler(OutcomeHandler handler) {
  handler_ = std::move(handler);
}

void BatchQueryRunner::Start(const TZefoInfo& r) {
  UiMailbox* mailbox = mailbox_.get();  // outlives the batch's thread
  batch_->Post(DeviceInfoUrl(r.IpAddress, port_), kDeviceInfoTimeoutMs, kDeviceInfoMaxBodyBytes,
               [this, mailbox, r](HttpPostBatch::Answer answer) {
                 mailbox->Post([this, outcome = OutcomeOf(r, answer)] {
                   if (handler_) handler_(outcome);
                 });
               });
}
