// QtUdpSocket: the discovery socket over QUdpSocket. Activation binds the
// local port on any IPv4 address, not shared: it fails while another socket
// holds the port, and a port it released can be bound again at once. With
// a local host chosen, datagrams leave through the interface that owns that
// address and only datagrams arriving on it are delivered (a socket bound
// to one unicast address would see no broadcasts on Linux). Without one, a
// send to 255.255.255.255 goes out once on every broadcast-capable IPv4
// adapter that is up, not only through the default route. Receive and send
// interface are kept for the caller but bind nothing: the local host alone
// chooses the adapter. Configuration changes take effect at the next
// activation.
//
// UI thread only: create, configure and activate it there; the data handler
// runs there. Owns its QUdpSocket.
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

  void SetRemoteHost(const QString& host) override { remoteHost_ = host; }
  void SetRemotePort(quint16 port) override { remotePort_ = port; }
  void SetLocalPort(quint16 port) override { localPort_ = port; }
  void SetLocalHost(const QString& address) override { localHost_ = address; }
  QString LocalHost() const override { return localHost_; }
  void SetReceiveInterface(const QString& address) override { receiveInterface_ = address; }
  void SetSendInterface(const QString& address) override { sendInterface_ = address; }
  void SetAcceptData(bool accept) override { acceptData_ = accept; }
  void SetDataHandler(DataHandler handler) override { handler_ = std::move(handler); }

  bool Active() const override { return socket_ != nullptr; }
  void SetActive(bool active) override;
  void Send(const QByteArray& bytes) override;

 private:
  void Activate();
  void Deactivate();
  void DeliverPending();

  QString remoteHost_;
  quint16 remotePort_ = 0;
  quint16 localPort_ = 0;
  QString localHost_;
  QString receiveInterface_;
  QString sendInterface_;
  bool acceptData_ = true;
  DataHandler handler_;

  std::unique_ptr<QUdpSocket> socket_;
  int interfaceIndex_ = 0;  // of the chosen local host's adapter; 0: any adapter
  int delivering_ = 0;      // depth of DeliverPending calls on the stack
};
