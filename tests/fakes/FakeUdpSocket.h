// FakeUdpSocket: a UdpSocket without a network. Records the configuration
// and every sent datagram, lets a test hand in received datagrams, and can be
// told to fail activation or sending. UI thread only, like the real one.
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

  void SetRemoteHost(const QString& host) override { remoteHost = host; }
  void SetRemotePort(quint16 port) override { remotePort = port; }
  void SetLocalPort(quint16 port) override { localPort = port; }
  void SetLocalHost(const QString& address) override { localHost = address; }
  QString LocalHost() const override { return localHost; }
  void SetReceiveInterface(const QString& address) override { receiveInterface = address; }
  void SetSendInterface(const QString& address) override { sendInterface = address; }
  void SetAcceptData(bool accept) override { acceptData = accept; }
  void SetDataHandler(DataHandler h) override { handler = std::move(h); }

  bool Active() const override { return active; }
  void SetActive(bool on) override {
    if (on == active) return;
    if (on) {
      ++activations;
      if (failActivation) throw PlatformError(ErrorKind::Network, QStringLiteral("bind failed"));
    }
    active = on;
  }
  void Send(const QByteArray& bytes) override {
    if (!active) throw PlatformError(ErrorKind::Network, QStringLiteral("socket not active"));
    if (failSend) throw PlatformError(ErrorKind::Network, QStringLiteral("send failed"));
    sent.append({bytes, remoteHost, remotePort});
  }

  // Delivers a datagram as the real socket would: only while active and
  // accepting data. True when the handler was called.
  bool Inject(const QByteArray& bytes, const QString& senderAddress, quint16 senderPort = 9454) {
    if (!active || !acceptData || !handler) return false;
    handler(Datagram{QString::fromUtf8(bytes), bytes, senderAddress, senderPort});
    return true;
  }

  QString remoteHost, localHost, receiveInterface, sendInterface;
  quint16 remotePort = 0, localPort = 0;
  bool acceptData = true, active = false;
  bool failActivation = false, failSend = false;
  int activations = 0;  // attempts, failed ones included
  QList<Sent> sent;
  DataHandler handler;
};
