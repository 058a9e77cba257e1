// QtUdpSocket: the discovery socket over QUdpSocket. Activation binds the
// local port on any IPv4 address, not shared: it fails while another socket
// holds the port, and a port it released can be bound again at once. With
// a local host chosen, datagrams leave through the interface that owns that
// address and only datagrams arriving on it are delivered (a socket bound
// to one unicast address would see no broadcasts on Linux). Without one, a
// send to 255.255.255.255 goes out once on every broadcast-capable IPv4
// adapter that is up, not only through the default route.
//
// UI thread only: create and open it there; the data handler runs there.
// Owns its QUdpSocket.
#pragma once

#include <memory>

#include "platform/UdpSocket.h"

class QUdpSocket;

class QtUdpSocket : public UdpSocket {
 public:
  QtUdpSocket();
  ~QtUdpSocket() override;
  QtUdpSocket(const QtUdpSocket&) = delete;
  QtUdpSocket& operator=(const QtUdpSocket&) = delete;

  void SetDataHandler(DataHandler handler) override { handler_ = std::move(handler); }
  void Open(const UdpConfig& config) override;
  void Close() override;
  bool IsOpen() const override { return socket_ != nullptr; }
  void Send(const QByteArray& bytes) override;

 private:
  void Activate();
  void Deactivate();
  // Hands pending datagrams to the handler for at most kSliceMs, then lets
  // the event loop run before the rest.
  void DeliverPending();
  static constexpr int kSliceMs = 4;

  QString remoteHost_;
  quint16 remotePort_ = 0;
  quint16 localPort_ = 0;
  QString localHost_;
  DataHandler handler_;

  std::unique_ptr<QUdpSocket> socket_;
  int interfaceIndex_ = 0;  // of the chosen local host's adapter; 0: any adapter
  int delivering_ = 0;      // depth of DeliverPending calls on the stack
};
