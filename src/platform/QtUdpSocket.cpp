#include "platform/QtUdpSocket.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <chrono>
#include <exception>

#include "platform/PlatformError.h"

namespace {

// The adapter that owns `address`; 0 when no adapter of this host has it.
int InterfaceIndexOf(const QHostAddress& address) {
  for (const QNetworkInterface& adapter : QNetworkInterface::allInterfaces()) {
    for (const QNetworkAddressEntry& entry : adapter.addressEntries()) {
      if (entry.ip() == address) return adapter.index();
    }
  }
  return 0;
}

// Adapters a limited broadcast should leave on: up, running, able to
// broadcast, not loopback, with an IPv4 address.
QList<int> BroadcastInterfaceIndexes() {
  QList<int> indexes;
  const auto needed =
      QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
  for (const QNetworkInterface& adapter : QNetworkInterface::allInterfaces()) {
    if ((adapter.flags() & needed) != needed) continue;
    if (adapter.flags() & QNetworkInterface::IsLoopBack) continue;
    for (const QNetworkAddressEntry& entry : adapter.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        indexes.append(adapter.index());
        break;
      }
    }
  }
  return indexes;
}

// Dotted IPv4 text, also for an IPv4-mapped IPv6 sender.
QString SenderText(const QHostAddress& sender) {
  bool isIPv4 = false;
  const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
  return isIPv4 ? QHostAddress(ipv4).toString() : sender.toString();
}

PlatformError NetworkError(const QString& text) {
  return PlatformError(ErrorKind::Network, text);
}

}  // namespace

QtUdpSocket::QtUdpSocket() = default;

QtUdpSocket::~QtUdpSocket() = default;

void QtUdpSocket::Open(const UdpConfig& config) {
  if (IsOpen()) return;
  remoteHost_ = config.remoteHost;
  remotePort_ = config.remotePort;
  localPort_ = config.localPort;
  localHost_ = config.localHost;
  Activate();
}

void QtUdpSocket::Close() {
  if (IsOpen()) Deactivate();
}

void QtUdpSocket::Activate() {
  int index = 0;
  if (!localHost_.isEmpty()) {
    QHostAddress local;
    if (!local.setAddress(localHost_) || local.protocol() != QAbstractSocket::IPv4Protocol)
      throw NetworkError("invalid local address " + localHost_);
    index = InterfaceIndexOf(local);
    if (index == 0) throw NetworkError(localHost_ + " is not an address of this computer");
  }
  // Not shared: on Linux two sockets sharing the port would each get only part
  // of the devices' unicast announcements, so a taken port must fail here.
  auto socket = std::make_unique<QUdpSocket>();
  if (!socket->bind(QHostAddress::AnyIPv4, localPort_, QAbstractSocket::DontShareAddress)) {
    throw NetworkError(
        QStringLiteral("cannot bind UDP port %1: %2").arg(localPort_).arg(socket->errorString()));
  }
  QObject::connect(socket.get(), &QUdpSocket::readyRead, socket.get(),
                   [this] { DeliverPending(); });
  socket_ = std::move(socket);
  interfaceIndex_ = index;
}

void QtUdpSocket::Deactivate() {
  QUdpSocket* socket = socket_.release();
  interfaceIndex_ = 0;
  socket->disconnect();
  socket->close();
  // A handler may deactivate the socket that is delivering to it.
  if (delivering_ > 0)
    socket->deleteLater();
  else
    delete socket;
}

void QtUdpSocket::Send(const QByteArray& bytes) {
  if (!socket_) throw NetworkError(QStringLiteral("UDP socket not active"));
  QHostAddress remote;
  if (!remote.setAddress(remoteHost_)) throw NetworkError("invalid remote address " + remoteHost_);
  QNetworkDatagram datagram(bytes, remote, remotePort_);

  QList<int> adapters;
  if (interfaceIndex_ != 0) {
    adapters = {interfaceIndex_};
    datagram.setSender(QHostAddress(localHost_));  // that adapter may have several addresses
  } else if (remote == QHostAddress(QHostAddress::Broadcast))
    adapters = BroadcastInterfaceIndexes();

  bool sent = false;
  if (adapters.isEmpty()) {
    sent = socket_->writeDatagram(datagram) >= 0;
  } else {
    // One copy per adapter: one adapter without a link must not stop the others.
    for (int adapter : adapters) {
      datagram.setInterfaceIndex(adapter);
      if (socket_->writeDatagram(datagram) >= 0) sent = true;
    }
  }
  if (!sent) {
    throw NetworkError(QStringLiteral("cannot send UDP datagram to %1:%2: %3")
                           .arg(remoteHost_)
                           .arg(remotePort_)
                           .arg(socket_->errorString()));
  }
}

void QtUdpSocket::DeliverPending() {
  QUdpSocket* socket = socket_.get();
  ++delivering_;
  // A hundred devices answer a probe at once; handled in slices, so that
  // timers and repaints come between them. The rest comes with the next
  // readyRead, which Qt signals again while datagrams wait, but only once at
  // least one was read here: a readyRead that reads none is never repeated.
  const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMs);
  bool readOne = false;
  while (socket_.get() == socket && socket->hasPendingDatagrams()) {
    if (readOne && std::chrono::steady_clock::now() >= sliceEnd) break;
    readOne = true;
    const QNetworkDatagram received = socket->receiveDatagram();
    if (!received.isValid()) break;
    if (!handler_) continue;
    if (interfaceIndex_ != 0 && received.interfaceIndex() != static_cast<uint>(interfaceIndex_))
      continue;
    const QByteArray bytes = received.data();
    const Datagram datagram{QString::fromUtf8(bytes), bytes, SenderText(received.senderAddress()),
                            static_cast<quint16>(received.senderPort())};
    DataHandler handler = handler_;  // the handler may replace itself
    try {
      handler(datagram);
    } catch (const std::exception& e) {
      // Nothing above the event loop could catch it; the next datagram still comes.
      qWarning("UDP data handler failed: %s", e.what());
    }
  }
  --delivering_;
}
