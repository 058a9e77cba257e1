// ReleaseGetWatch: an HttpClient in front of the update-server check's own
// that notes whether the GET of the release file failed, so the command line
// can tell "ready from the server" from "ready from the cache" by a value
// (the window shows the difference only as a passing status text).
//
// Used by one thread at a time, like any HttpClient; `failed` is shared with
// the session, which reads it after the check has ended.
#pragma once

#include <atomic>
#include <memory>

#include "platform/HttpClient.h"

class ReleaseGetWatch : public HttpClient {
 public:
  ReleaseGetWatch(std::unique_ptr<HttpClient> inner, std::shared_ptr<std::atomic<bool>> failed);

  QByteArray Post(const QString& url, int timeoutMs, qint64 maxBodyBytes) override;
  void GetToFile(const QString& url, const QString& localFile, int noDataTimeoutMs,
                 const std::function<void(int percent)>& onPercent) override;
  void PostStreaming(const QString& url, const QString& localHost, int noDataTimeoutMs,
                     const StreamEvents& events) override;

 private:
  std::unique_ptr<HttpClient> inner_;
  std::shared_ptr<std::atomic<bool>> failed_;
};
