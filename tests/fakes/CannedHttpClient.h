// CannedHttpClient: an HttpClient whose Post answers with a canned body or
// throws a canned error, and remembers what it was asked. Other requests are
// not expected and throw. Used by one thread at a time, like the real one.
#pragma once

#include <optional>

#include "platform/HttpClient.h"
#include "platform/PlatformError.h"

class CannedHttpClient : public HttpClient {
 public:
  CannedHttpClient() = default;
  explicit CannedHttpClient(QByteArray body) : body(std::move(body)) {}

  QByteArray Post(const QString& url, int timeoutMs, qint64 maxBodyBytes) override {
    ++posts;
    lastUrl = url;
    lastTimeoutMs = timeoutMs;
    lastMaxBodyBytes = maxBodyBytes;
    if (error) throw *error;
    return body;
  }
  void GetToFile(const QString&, const QString&, int, const std::function<void(int)>&) override {
    throw PlatformError(ErrorKind::Protocol, QStringLiteral("unexpected GET"));
  }
  void PostStreaming(const QString&, const QString&, int, const StreamEvents&) override {
    throw PlatformError(ErrorKind::Protocol, QStringLiteral("unexpected streaming POST"));
  }

  QByteArray body;
  std::optional<PlatformError> error;
  int posts = 0;
  QString lastUrl;
  int lastTimeoutMs = 0;
  qint64 lastMaxBodyBytes = 0;
};
