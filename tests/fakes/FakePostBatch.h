// FakePostBatch: an HttpPostBatch whose requests the test answers one by one,
// each from a thread of its own (as the real batch answers from its thread).
// The record of what was asked outlives the batch (`Log`), since the runner
// under test owns and destroys it.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <memory>
#include <thread>
#include <vector>

#include "platform/HttpPostBatch.h"

class FakePostBatch : public HttpPostBatch {
 public:
  struct Log {
    QMutex mutex;
    QStringList urls;           // in the order posted
    std::vector<Done> pending;  // by the same index; empty once answered
    bool destroyed = false;
  };

  explicit FakePostBatch(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  ~FakePostBatch() override {
    QMutexLocker lock(&log_->mutex);
    log_->destroyed = true;
    log_->pending.clear();  // requests still running are dropped unanswered
  }

  void Post(const QString& url, int, qint64, Done done) override {
    QMutexLocker lock(&log_->mutex);
    log_->urls << url;
    log_->pending.push_back(std::move(done));
  }

  // Answers request `index` from another thread and waits for that thread.
  static void Answer(Log& log, int index, HttpPostBatch::Answer answer) {
    Done done;
    {
      QMutexLocker lock(&log.mutex);
      if (log.destroyed || index >= int(log.pending.size())) return;
      done = std::move(log.pending[size_t(index)]);
      log.pending[size_t(index)] = nullptr;
    }
    if (done) std::thread([&] { done(std::move(answer)); }).join();
  }
  static HttpPostBatch::Answer Body(const QByteArray& body) { return {body, std::nullopt}; }
  static HttpPostBatch::Answer Refused() {
    return {{}, PlatformError(ErrorKind::Network, QStringLiteral("connection refused"))};
  }

 private:
  std::shared_ptr<Log> log_;
};
