// ScriptedStreamingHttpClient: an HttpClient whose PostStreaming plays a
// list of events (answer pieces and connection events) and then returns or
// throws a given error. What it was asked goes into a record the test owns.
// Other requests are not expected and throw. One thread at a time.
#pragma once

#include <QString>
#include <QVector>
#include <optional>

#include "platform/HttpClient.h"
#include "platform/PlatformError.h"

struct HttpScript {
  struct Event {
    bool isPiece;
    QString text;  // the piece, or the connection event's error (empty: OK)
    ConnectionEvent event = ConnectionEvent::Connected;
  };
  static Event Piece(const QString& text) { return {true, text}; }
  static Event Connection(ConnectionEvent event, const QString& error = QString()) {
    return {false, error, event};
  }

  QVector<Event> events;
  std::optional<PlatformError> error;  // thrown after the events

  // Filled in by the client.
  int posts = 0;
  QString url;
  QString localHost;
  int noDataTimeoutMs = 0;
};

class ScriptedStreamingHttpClient : public HttpClient {
 public:
  explicit ScriptedStreamingHttpClient(HttpScript& script) : script_(script) {}

  QByteArray Post(const QString&, int, qint64) override {
    throw PlatformError(ErrorKind::Protocol, QStringLiteral("unexpected POST"));
  }
  void GetToFile(const QString&, const QString&, int, const std::function<void(int)>&) override {
    throw PlatformError(ErrorKind::Protocol, QStringLiteral("unexpected GET"));
  }
  void PostStreaming(const QString& url, const QString& localHost, int noDataTimeoutMs,
                     const StreamEvents& events) override {
    ++script_.posts;
    script_.url = url;
    script_.localHost = localHost;
    script_.noDataTimeoutMs = noDataTimeoutMs;
    for (const HttpScript::Event& e : script_.events) {
      if (e.isPiece) {
        events.onPiece(e.text);
      } else {
        events.onConnection(e.event, e.text);
      }
    }
    if (script_.error) throw *script_.error;
  }

 private:
  HttpScript& script_;
};
