// FakeUdpSocket: a UdpSocket without a network, the one fake of it. Records
// the configuration it was opened with and every sent datagram, lets a test
// hand in received datagrams, and can be told to fail opening or sending.
// UI thread only, like the real one.
#pragma once

#include <QList>

#include "platform/PlatformError.h"
#include "platform/UdpSocket.h"

class FakeUdpSocket : public UdpSocket {
 public:
  struct Sent {
    QByteArray bytes;
    QString host;
    quint16 port = 0;
  };

  void SetDataHandler(DataHandler h) override { handler = std::move(h); }
  void Open(const UdpConfig& c) override {
    if (active) return;
    ++activations;
    if (failActivation) throw PlatformError(ErrorKind::Network, QStringLiteral("bind failed"));
    config = c;
    active = true;
  }
  void Close() override { active = false; }
  bool IsOpen() const override { return active; }
  void Send(const QByteArray& bytes) override {
    if (!active) throw PlatformError(ErrorKind::Network, QStringLiteral("socket not open"));
    if (failSend) throw PlatformError(ErrorKind::Network, QStringLiteral("send failed"));
    sent.append({bytes, config.remoteHost, config.remotePort});
  }

  // Delivers a datagram as the real socket would: only while open. True when
  // the handler was called.
  bool Inject(const QByteArray& bytes, const QString& senderAddress, quint16 senderPort = 9454) {
    if (!active || !handler) return false;
    handler(Datagram{QString::fromUtf8(bytes), bytes, senderAddress, senderPort});
    return true;
  }

  UdpConfig config;  // of the last successful Open
  bool active = false;
  bool failActivation = false, failSend = false;
  int activations = 0;  // attempts, failed ones included
  QList<Sent> sent;
  DataHandler handler;
};
