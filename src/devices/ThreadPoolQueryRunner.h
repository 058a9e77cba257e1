// ThreadPoolQueryRunner: the DeviceQueryRunner of the program. Each query runs
// on a pool thread of its own pool with its own HTTP client from the factory;
// outcomes come back as values posted to the UI thread through a UiMailbox.
// The pool keeps normal priority, unlike the update's workers: a query is a
// short wait on the network, and at background priority a discovery's answers
// queued behind every repaint of the window.
//
// Construct, Start and destroy on the UI thread. Destruction asks running
// clients to abort (the abort check handed to the factory), drops queued
// queries and waits for running ones; nothing is delivered afterwards.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

#include "devices/DeviceQueryRunner.h"

class HttpClient;
class QThreadPool;
class UiMailbox;

class ThreadPoolQueryRunner : public DeviceQueryRunner {
 public:
  // Makes one client per query, on the pool thread (several may call it at
  // once). The client should poll `abortRequested` during transfers and fail
  // soon once it returns true.
  using ClientFactory =
      std::function<std::unique_ptr<HttpClient>(std::function<bool()> abortRequested)>;

  // Enough for a large fleet answering at once, with a few hanging devices
  // holding a thread each until their time-out.
  static constexpr int kMaxParallelQueries = 32;

  // `port` 0 asks the devices' own port; another value is for loopback tests.
  explicit ThreadPoolQueryRunner(ClientFactory factory, quint16 port = 0);
  ~ThreadPoolQueryRunner() override;
  ThreadPoolQueryRunner(const ThreadPoolQueryRunner&) = delete;
  ThreadPoolQueryRunner& operator=(const ThreadPoolQueryRunner&) = delete;

  void SetOutcomeHandler(OutcomeHandler handler) override;
  void Start(const TZefoInfo& r) override;

 private:
  struct Shared;
  void Deliver(const QueryOutcome& outcome);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<UiMailbox> mailbox_;
  std::unique_ptr<QThreadPool> pool_;
  OutcomeHandler handler_;
};
