// UdpSocket: the discovery socket, as discovery uses it: open with a
// configuration, send, close, and the datagrams it receives while open.
//
// UI thread only: datagrams are delivered on the thread that opened it.
// Open and send failures throw PlatformError.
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

// What an open socket does: where Send goes, the port it binds, and the
// adapter it works on.
struct UdpConfig {
  QString remoteHost;  // dotted IPv4 address
  quint16 remotePort = 0;
  quint16 localPort = 0;
  QString localHost;  // the chosen adapter's address; empty: every adapter
};

class UdpSocket {
 public:
  using DataHandler = std::function<void(const Datagram&)>;
  virtual ~UdpSocket() = default;

  // Receives every datagram while the socket is open.
  virtual void SetDataHandler(DataHandler handler) = 0;
  // Binds per `config`; throws PlatformError when that fails. An open socket
  // stays as it is (close it first to change its configuration).
  virtual void Open(const UdpConfig& config) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // One datagram to the configured remote host and port; throws PlatformError.
  virtual void Send(const QByteArray& bytes) = 0;
};
