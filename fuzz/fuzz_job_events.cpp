// The installation answer a device streams back during its update, piece by
// piece, with the HTTP connection's events between them: JobEvents as the
// update job drives it.
//
// Input: pieces separated by the byte 0xFF (never part of UTF-8 text). A
// piece starting with "@" is a connection event "@<c|f|d>error" (connected,
// connect failed, disconnected; the rest is the error, empty when OK); any
// other piece is installation text, decoded as UTF-8 like the client does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QList>

#include "devices/UpdateState.h"
#include "update/JobEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JobEvents events([](const QString&, int status) {
    if (status < UpdateOff || status >= kUpdateStateCount) abort();
  });
  events.Prepared();
  events.PrepareUpdate();

  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const QByteArray& piece : input.split('\xFF')) {
    if (piece.startsWith('@')) {
      const char kind = piece.size() > 1 ? piece[1] : 'c';
      const ConnectionEvent event = kind == 'd'   ? ConnectionEvent::Disconnected
                                    : kind == 'f' ? ConnectionEvent::ConnectFailed
                                                  : ConnectionEvent::Connected;
      events.Connection(event, QString::fromUtf8(piece.mid(2)));
    } else {
      events.InstallationText(QString::fromUtf8(piece));
      // A piece may lose one CR and nothing else, or become a fixed text.
      if (events.InfoText().size() > QString::fromUtf8(piece).size() &&
          events.InfoText() != QLatin1String("Update Script") &&
          events.InfoText() != QLatin1String("Please wait")) {
        abort();
      }
    }
  }
  events.RequestCompleted();
  return 0;
}
