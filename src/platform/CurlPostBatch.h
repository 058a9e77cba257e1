// CurlPostBatch: the HttpPostBatch of the program, one libcurl multi handle
// driven by one std::thread that the batch starts in its constructor and
// joins in its destructor. The thread keeps normal priority: its work is
// waiting on the network, and a discovery's answers should not queue behind
// the window's repaints.
//
// Construct and destroy on one thread (the owner's); Post from any thread.
#pragma once

#include <memory>
#include <thread>

#include "platform/HttpPostBatch.h"

class CurlPostBatch : public HttpPostBatch {
 public:
  // Throws PlatformError when libcurl cannot start.
  explicit CurlPostBatch(int maxParallel);
  ~CurlPostBatch() override;
  CurlPostBatch(const CurlPostBatch&) = delete;
  CurlPostBatch& operator=(const CurlPostBatch&) = delete;

  void Post(const QString& url, int timeoutMs, qint64 maxBodyBytes, Done done) override;

 private:
  struct Impl;  // libcurl's handles stay in the .cpp
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};
