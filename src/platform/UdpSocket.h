// UdpSocket: the discovery socket. Configured with a remote host/port (where
// Send goes), a local port and optionally a local host and interfaces; while
// active it delivers every received datagram to the data handler.
//
// UI thread only: datagrams are delivered on the thread that activated it.
// Activation and send failures throw PlatformError.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

struct Datagram {
  QString text;           // the bytes decoded as UTF-8
  QByteArray bytes;       // the datagram as received
  QString senderAddress;  // dotted IPv4 text, never an IPv4-mapped IPv6 form
  quint16 senderPort = 0;
};

class UdpSocket {
 public:
  using DataHandler = std::function<void(const Datagram&)>;
  virtual ~UdpSocket() = default;

  virtual void SetRemoteHost(const QString& host) = 0;
  virtual void SetRemotePort(quint16 port) = 0;
  virtual void SetLocalPort(quint16 port) = 0;
  // The local address to bind to; empty for no particular address.
  virtual void SetLocalHost(const QString& address) = 0;
  virtual QString LocalHost() const = 0;
  virtual void SetReceiveInterface(const QString& address) = 0;
  virtual void SetSendInterface(const QString& address) = 0;
  virtual void SetAcceptData(bool accept) = 0;
  virtual void SetDataHandler(DataHandler handler) = 0;

  virtual bool Active() const = 0;
  // Binding happens on activation; throws PlatformError when it fails.
  virtual void SetActive(bool active) = 0;
  // One datagram to the remote host and port; throws PlatformError.
  virtual void Send(const QByteArray& bytes) = 0;
};
