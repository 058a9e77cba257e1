// FakeDownloadClient: an HttpClient that serves GETs from canned bodies by
// URL and fails every other URL, keeping the real client's promises: a body
// replaces the local file whole, a failure leaves it as it was, and percent
// events go to the caller during the transfer. Remembers every GET. Used by
// one thread at a time, like the real one.
#pragma once

#include <QFile>
#include <QMap>
#include <QVector>
#include <map>

#include "platform/HttpClient.h"
#include "platform/PlatformError.h"

class FakeDownloadClient : public HttpClient {
 public:
  struct Request {
    QString url;
    QString localFile;
    int noDataTimeoutMs = 0;
  };

  // URL -> body; an absent URL fails like an unreachable server.
  QMap<QString, QByteArray> bodies;
  // URL -> error thrown instead of serving (an error status, a time-out).
  std::map<QString, PlatformError> errors;
  // Percentages reported for every served body, repeats included on purpose.
  QVector<int> percentSteps{0, 0, 37, 37, 100, 100};
  QVector<Request> gets;

  void GetToFile(const QString& url, const QString& localFile, int noDataTimeoutMs,
                 const std::function<void(int percent)>& onPercent) override {
    gets.push_back({url, localFile, noDataTimeoutMs});
    if (auto e = errors.find(url); e != errors.end()) throw e->second;
    if (!bodies.contains(url))
      throw PlatformError(ErrorKind::Network, QStringLiteral("cannot connect to ") + url);
    for (int percent : percentSteps)
      if (onPercent) onPercent(percent);
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bodies.value(url)) != bodies.value(url).size())
      throw PlatformError(ErrorKind::Io, QStringLiteral("cannot write ") + localFile);
  }

  QByteArray Post(const QString&, int, qint64) override {
    throw PlatformError(ErrorKind::Protocol, QStringLiteral("unexpected POST"));
  }
  void PostStreaming(const QString&, const QString&, int, const StreamEvents&) override {
    throw PlatformError(ErrorKind::Protocol, QStringLiteral("unexpected streaming POST"));
  }
};
