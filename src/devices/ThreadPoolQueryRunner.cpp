#include "devices/ThreadPoolQueryRunner.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <atomic>
#include <exception>

#include "devices/DeviceInfoQuery.h"
#include "platform/DocumentReadError.h"
#include "platform/HttpClient.h"
#include "platform/PlatformError.h"
#include "platform/UiMailbox.h"

// State the pool threads share with the runner; it outlives both.
struct ThreadPoolQueryRunner::Shared {
  ClientFactory factory;
  quint16 port = 0;
  std::atomic<bool> abort{false};
  QMutex mutex;                             // guards `runner` and posting
  ThreadPoolQueryRunner* runner = nullptr;  // null once the runner is going away
  UiMailbox* mailbox = nullptr;             // the runner's; used only while `runner` is set
};

namespace {

QueryOutcome RunQuery(const TZefoInfo& r, const ThreadPoolQueryRunner::ClientFactory& factory,
                      quint16 port, std::function<bool()> abortRequested) {
  QueryOutcome outcome;
  outcome.record = r;
  try {
    std::unique_ptr<HttpClient> http = factory(std::move(abortRequested));
    if (!http) return outcome;
    outcome.result = QueryDeviceInfo(outcome.record, *http, port) ? QueryOutcome::Result::Succeeded
                                                                  : QueryOutcome::Result::Failed;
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

ThreadPoolQueryRunner::ThreadPoolQueryRunner(ClientFactory factory, quint16 port)
    : shared_(std::make_shared<Shared>()),
      mailbox_(std::make_unique<UiMailbox>()),
      pool_(std::make_unique<QThreadPool>()) {
  shared_->factory = std::move(factory);
  shared_->port = port;
  shared_->runner = this;
  shared_->mailbox = mailbox_.get();
  pool_->setMaxThreadCount(kMaxParallelQueries);
}

ThreadPoolQueryRunner::~ThreadPoolQueryRunner() {
  shared_->abort = true;
  {
    QMutexLocker lock(&shared_->mutex);
    shared_->runner = nullptr;
  }
  // Dropped with the mailbox: outcomes already queued to it.
  mailbox_.reset();
  pool_->clear();
  pool_->waitForDone();  // running clients end soon: they poll the abort flag
}

void ThreadPoolQueryRunner::SetOutcomeHandler(OutcomeHandler handler) {
  handler_ = std::move(handler);
}

void ThreadPoolQueryRunner::Start(const TZefoInfo& r) {
  std::shared_ptr<Shared> shared = shared_;
  pool_->start([shared, r] {
    if (shared->abort) return;
    QueryOutcome outcome =
        RunQuery(r, shared->factory, shared->port, [shared] { return shared->abort.load(); });
    QMutexLocker lock(&shared->mutex);
    if (!shared->runner) return;
    ThreadPoolQueryRunner* runner = shared->runner;
    // Applied in the order they were posted: the order queries end.
    shared->mailbox->Post([runner, outcome = std::move(outcome)] { runner->Deliver(outcome); });
  });
}

void ThreadPoolQueryRunner::Deliver(const QueryOutcome& outcome) {
  if (handler_) handler_(outcome);
}
