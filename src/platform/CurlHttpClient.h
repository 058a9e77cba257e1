// CurlHttpClient: HttpClient over libcurl. Each object owns its own libcurl
// handles (connections are reused between its requests); one thread at a
// time, any thread. Failures throw PlatformError with a short message.
//
// GetToFile reports percentages only while the answer's size is known, and
// always ends a successful GET with 100 (so an answer of unknown size gives
// the single event 100). Redirects are followed for GET only.
// PostStreaming reports "Remote host connection complete." when connected,
// "Remote host disconnected." when the answer has ended (description "OK")
// or the peer dropped it (an error description), and "Remote host
// connection failed." with the reason when no connection came about.
#pragma once

#include <functional>
#include <memory>

#include "platform/HttpClient.h"

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // A client that stops when `abortRequested` says so: the factory both
  // programs hand to their workers.
  static std::unique_ptr<HttpClient> Create(std::function<bool()> abortRequested);

  // Polled at least every 100 ms during a request; true ends it with
  // ErrorKind::Aborted (for a program that shuts down).
  void SetAbortCheck(std::function<bool()> check);

  QByteArray Post(const QString& url, int timeoutMs, qint64 maxBodyBytes) override;
  void GetToFile(const QString& url, const QString& localFile, int noDataTimeoutMs,
                 const std::function<void(int percent)>& onPercent) override;
  void PostStreaming(const QString& url, const QString& localHost, int noDataTimeoutMs,
                     const StreamEvents& events) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
