// HttpPostBatch: many small HTTP POSTs at once (a discovery's information
// requests to every answering device), run on one thread of the batch's own,
// at most a fixed number at a time, started in the order they were queued.
// One thread serving all of them instead of one thread per request: on a
// laptop's two cores, dozens of threads each waking for its own answer cost
// a discovery about a third of its time.
//
// Post from any thread; it returns at once. Each request's `done` runs on the
// batch's thread when the request ends, with the body or the error that
// ended it (an error status counts as an error). Destruction aborts what
// runs, drops what is queued and joins the thread; no `done` runs afterwards.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "platform/PlatformError.h"

class HttpPostBatch {
 public:
  struct Answer {
    QByteArray body;                     // when no error
    std::optional<PlatformError> error;  // set when the request failed
  };
  using Done = std::function<void(Answer answer)>;

  virtual ~HttpPostBatch() = default;

  // POST with no body. Fails when the answer takes longer than `timeoutMs` in
  // all or exceeds `maxBodyBytes`.
  virtual void Post(const QString& url, int timeoutMs, qint64 maxBodyBytes, Done done) = 0;
};
