// QtUdpSocket against real sockets: loopback only, except the broadcast test,
// which re-runs itself inside a network namespace of its own with two veth
// pairs and no default route.
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

#include <gtest/gtest.h>

#include "support/PumpUntil.h"

#include "platform/PlatformError.h"
#include "platform/QtUdpSocket.h"

namespace {

constexpr int kHangGuardMs = 30000;

bool PumpUntil(const std::function<bool()>& done) {
  return ::PumpUntil(done, kHangGuardMs);
}

quint16 FreeUdpPort() {
  QUdpSocket probe;
  EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
  return probe.localPort();
}

// A QtUdpSocket on loopback that collects what it receives.
struct Endpoint {
  explicit Endpoint(const QString& localHost = {}) : port(FreeUdpPort()), localHost(localHost) {
    socket.SetDataHandler([this](const Datagram& d) { received.append(d); });
  }
  // Opens it with Send going to `peer` on loopback.
  void Open(const Endpoint* peer = nullptr) {
    socket.Open(
        UdpConfig{QStringLiteral("127.0.0.1"), peer ? peer->port : quint16(0), port, localHost});
  }

  QtUdpSocket socket;
  quint16 port;
  QString localHost;
  QList<Datagram> received;
};

void ExpectNetworkError(const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_FALSE(e.message().isEmpty());
  }
}

}  // namespace

TEST(QtUdpSocketTest, ExchangesDatagramsWithSenderAddressAndIntactBytes) {
  Endpoint chosen(QStringLiteral("127.0.0.1"));  // bound to loopback's adapter
  Endpoint any;
  chosen.Open(&any);
  any.Open(&chosen);

  chosen.socket.Send("INX-DC");
  ASSERT_TRUE(PumpUntil([&] { return any.received.size() == 1; }));
  EXPECT_EQ(any.received[0].text, QStringLiteral("INX-DC"));
  EXPECT_EQ(any.received[0].bytes, QByteArray("INX-DC"));
  EXPECT_EQ(any.received[0].senderAddress, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(any.received[0].senderPort, chosen.port);

  // MAC bytes may be anything: the bytes arrive untouched, the text is a
  // lenient UTF-8 decode of them.
  const QByteArray announcement = QByteArray("INX_DR\xff\xfe\x00\x80\xc3\x28", 12) + "Speaker";
  any.socket.Send(announcement);
  ASSERT_TRUE(PumpUntil([&] { return chosen.received.size() == 1; }));
  EXPECT_EQ(chosen.received[0].bytes, announcement);
  EXPECT_EQ(chosen.received[0].text, QString::fromUtf8(announcement));
  EXPECT_TRUE(chosen.received[0].text.startsWith(QStringLiteral("INX_DR")));
  EXPECT_EQ(chosen.received[0].senderAddress, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(chosen.received[0].senderPort, any.port);
}

TEST(QtUdpSocketTest, DeliversEveryQueuedDatagramInOrder) {
  Endpoint sender, receiver;
  sender.Open(&receiver);
  receiver.Open();
  for (int i = 0; i < 20; ++i) sender.socket.Send(QByteArray::number(i));
  ASSERT_TRUE(PumpUntil([&] { return receiver.received.size() == 20; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(receiver.received[i].text, QString::number(i));
}

// A burst (every device answering one probe) is handed over in slices, with
// the event loop's timers between them, and in order all the same.
TEST(QtUdpSocketTest, ABurstLetsTimersRunBetweenSlices) {
  constexpr int kDatagrams = 80;  // 0.3 ms each: far more than one slice
  Endpoint sender, receiver;
  sender.Open(&receiver);
  receiver.Open();
  receiver.socket.SetDataHandler([&](const Datagram& d) {
    receiver.received.append(d);
    QThread::usleep(300);
  });
  for (int i = 0; i < kDatagrams; ++i) sender.socket.Send(QByteArray::number(i));
  QThread::msleep(50);  // all queued in the kernel before the loop runs
  int receivedWhenTimerRan = -1;
  QTimer::singleShot(1, [&] { receivedWhenTimerRan = int(receiver.received.size()); });
  ASSERT_TRUE(PumpUntil([&] { return receiver.received.size() == kDatagrams; }));
  EXPECT_GE(receivedWhenTimerRan, 0);
  EXPECT_LT(receivedWhenTimerRan, kDatagrams) << "the whole burst was handled in one go";
  for (int i = 0; i < kDatagrams; ++i) EXPECT_EQ(receiver.received[i].text, QString::number(i));
}

TEST(QtUdpSocketTest, ActivationAndSendErrorsAreNetworkErrors) {
  Endpoint notLocal(QStringLiteral("198.51.100.254"));  // documentation range, on no adapter
  ExpectNetworkError([&] { notLocal.Open(); });
  EXPECT_FALSE(notLocal.socket.IsOpen());

  Endpoint garbage(QStringLiteral("not-an-address"));
  ExpectNetworkError([&] { garbage.Open(); });

  QUdpSocket exclusive;  // holds the port without sharing it
  ASSERT_TRUE(exclusive.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  QtUdpSocket taken;
  ExpectNetworkError([&] {
    taken.Open(UdpConfig{QStringLiteral("127.0.0.1"), 9, exclusive.localPort(), {}});
  });
  EXPECT_FALSE(taken.IsOpen());

  Endpoint idle;
  ExpectNetworkError([&] { idle.socket.Send("INX-DC"); });  // not open
  idle.socket.Open(UdpConfig{QStringLiteral("no.such.host.example"), 9, idle.port, {}});
  ExpectNetworkError([&] { idle.socket.Send("INX-DC"); });
  idle.socket.Close();
  EXPECT_FALSE(idle.socket.IsOpen());
}

TEST(QtUdpSocketTest, HandlerMayCloseTheSocketItIsCalledFrom) {
  Endpoint sender, receiver;
  sender.Open(&receiver);
  receiver.Open();
  int calls = 0;
  receiver.socket.SetDataHandler([&](const Datagram&) {
    ++calls;
    receiver.socket.Close();
  });
  for (int i = 0; i < 3; ++i) sender.socket.Send("x");
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  QTest::qWait(50);  // a stray later call would show here
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(receiver.socket.IsOpen());
}

TEST(QtUdpSocketTest, DropsDatagramsThatAreNotToBeDelivered) {
  // A socket bound to another adapter's address ignores what arrives on
  // loopback. A second socket receives a marker sent last, so the first had
  // its chance to deliver.
  QString otherAddress;
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
      otherAddress = a.toString();
  }
  if (otherAddress.isEmpty()) GTEST_SKIP() << "no adapter besides loopback";
  Endpoint marker;
  Endpoint elsewhere(otherAddress);
  elsewhere.Open();
  marker.Open();
  Endpoint toElsewhere, toMarker;
  toElsewhere.Open(&elsewhere);
  toMarker.Open(&marker);
  toElsewhere.socket.Send("INX_DR on loopback");
  toMarker.socket.Send("marker");
  ASSERT_TRUE(PumpUntil([&] { return marker.received.size() == 1; }));
  QTest::qWait(50);
  { EXPECT_TRUE(elsewhere.received.isEmpty()) << "bound to " << otherAddress.toStdString(); }
}

// Runs inside the namespace made by BroadcastLeavesOnEveryAdapter: zaN and
// zbN are the two ends of veth pair N, both in that namespace, 10.77.N.1 and
// 10.77.N.2. A probe that left through zaN arrives on zbN from 10.77.N.1.
TEST(QtUdpSocketTest, NamespaceBroadcastBody) {
  if (qEnvironmentVariable("ZEFO_UDP_NETNS_BODY") != QLatin1String("1"))
    GTEST_SKIP() << "runs only inside its own network namespace";
  // Both ends are local, so the kernel would drop what crosses a pair.
  QFile acceptLocal(QStringLiteral("/proc/sys/net/ipv4/conf/all/accept_local"));
  ASSERT_TRUE(acceptLocal.open(QIODevice::WriteOnly) && acceptLocal.write("1") == 1);
  acceptLocal.close();

  const quint16 port = 9454;
  QUdpSocket listener;
  ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, port,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
  QSet<QString> arrivals;  // "sender on interface"
  QObject::connect(&listener, &QUdpSocket::readyRead, [&] {
    while (listener.hasPendingDatagrams()) {
      const QNetworkDatagram d = listener.receiveDatagram();
      if (d.data() != "INX-DC") continue;
      arrivals.insert(d.senderAddress().toString() + " on " +
                      QNetworkInterface::interfaceNameFromIndex(d.interfaceIndex()));
    }
  });
  auto makeProbe = [&](QtUdpSocket& probe, const QString& localHost) {
    // The listener holds the port, and the port is not shared.
    probe.Open(UdpConfig{QStringLiteral("255.255.255.255"), port, static_cast<quint16>(port + 1),
                         localHost});
  };

  {
    QtUdpSocket all;
    makeProbe(all, QString());
    all.Send("INX-DC");  // there is no default route: a plain broadcast would fail
    ASSERT_TRUE(PumpUntil([&] {
      return arrivals.contains("10.77.1.1 on zb1") && arrivals.contains("10.77.2.1 on zb2");
    })) << QStringList(arrivals.values()).join(", ").toStdString();
  }

  arrivals.clear();
  QtUdpSocket one;
  makeProbe(one, QStringLiteral("10.77.2.1"));
  one.Send("INX-DC");
  ASSERT_TRUE(PumpUntil([&] { return arrivals.contains("10.77.2.1 on zb2"); }));
  QTest::qWait(100);  // a copy on the other pair would show by now
  for (const QString& arrival : arrivals) {
    EXPECT_TRUE(arrival.startsWith("10.77.2.1 on ")) << arrival.toStdString();
  }
}

TEST(QtUdpSocketTest, BroadcastLeavesOnEveryAdapter) {
  if (qEnvironmentVariable("ZEFO_UDP_NETNS_BODY") == QLatin1String("1")) GTEST_SKIP();
  const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin"});
  if (geteuid() != 0 || ip.isEmpty()) GTEST_SKIP() << "needs root and ip(8) for a namespace";

  const QString ns = QStringLiteral("zefo-udp-%1").arg(QCoreApplication::applicationPid());
  auto run = [&](const QStringList& args) {
    QProcess p;
    p.start(ip, args);
    return p.waitForFinished(kHangGuardMs) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
  };
  auto inNs = [&](QStringList args) { return run(QStringList{"netns", "exec", ns, ip} + args); };
  ASSERT_TRUE(run({"netns", "add", ns}));
  // Two veth pairs, each end in the namespace: zaN sends, zbN receives.
  bool ready = inNs({"link", "set", "lo", "up"});
  for (const QString& n : {QStringLiteral("1"), QStringLiteral("2")}) {
    ready = ready && inNs({"link", "add", "za" + n, "type", "veth", "peer", "name", "zb" + n}) &&
            inNs({"addr", "add", "10.77." + n + ".1/24", "brd", "+", "dev", "za" + n}) &&
            inNs({"addr", "add", "10.77." + n + ".2/24", "brd", "+", "dev", "zb" + n}) &&
            inNs({"link", "set", "za" + n, "up"}) && inNs({"link", "set", "zb" + n, "up"});
  }
  int exitCode = -1;
  QString output;
  if (ready) {
    QProcess body;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEFO_UDP_NETNS_BODY", "1");
    body.setProcessEnvironment(env);
    body.setProcessChannelMode(QProcess::MergedChannels);
    body.start(ip, {"netns", "exec", ns, QCoreApplication::applicationFilePath(),
                    "--gtest_filter=QtUdpSocketTest.NamespaceBroadcastBody"});
    if (body.waitForFinished(kHangGuardMs * 2)) exitCode = body.exitCode();
    output = QString::fromLocal8Bit(body.readAll());
  }
  run({"netns", "del", ns});  // also removes the veth pairs
  ASSERT_TRUE(ready) << "could not set up the namespace";
  EXPECT_EQ(exitCode, 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
