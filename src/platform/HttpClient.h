// HttpClient: the HTTP requests the program makes. One object per user
// (a query, a check, a job); an object is used by one thread at a time.
// Every failure, an HTTP error status included, throws PlatformError.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// What happened to the connection of a streamed request.
enum class ConnectionEvent {
  Connected,      // the connection to the peer is made
  ConnectFailed,  // no connection could be made
  Disconnected,   // the peer ended the connection (or the answer ended)
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // POST with no body; returns the whole answer body. Fails when the answer
  // takes longer than `timeoutMs` in all or exceeds `maxBodyBytes`.
  virtual QByteArray Post(const QString& url, int timeoutMs, qint64 maxBodyBytes) = 0;

  // GET into `localFile`. The body goes into a temporary file beside it that
  // replaces `localFile` only when the whole GET succeeded; on failure the
  // temporary file is removed and `localFile` stays as it was. Fails when no
  // data moves for `noDataTimeoutMs`. `onPercent` is called on the calling
  // thread only when the percentage changes.
  virtual void GetToFile(const QString& url, const QString& localFile, int noDataTimeoutMs,
                         const std::function<void(int percent)>& onPercent) = 0;

  struct StreamEvents {
    // Each piece of the answer body as received, decoded as UTF-8.
    std::function<void(const QString& piece)> onPiece;
    // Connection events; `error` is empty when the step succeeded and says
    // what went wrong otherwise.
    std::function<void(ConnectionEvent event, const QString& error)> onConnection;
  };
  // POST with no body from `localHost` (empty: any), delivering the answer as
  // it streams. Fails when nothing arrives for `noDataTimeoutMs`.
  virtual void PostStreaming(const QString& url, const QString& localHost, int noDataTimeoutMs,
                             const StreamEvents& events) = 0;
};
