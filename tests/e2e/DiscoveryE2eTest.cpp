// Discovery in the virtual LAN with the real broadcast: the window, its real
// UDP socket and HTTP queries against the simulated fleet.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTableView>

#include "app/MainForm.h"
#include "lab/LanSupport.h"
#include "support/PumpUntil.h"

namespace {

using C = DeviceColumn;

class DiscoveryE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InsideLan()) GTEST_SKIP() << "runs inside tools/lan/run-in-lan.sh";
    info = SimInfo();
    devices = info.value(QStringLiteral("devices")).toArray();
    requestsBefore = Recorded(QStringLiteral("http_request")).size();
    form = std::make_unique<TMainForm>(lan.Services());
    // Discovery starts when the update-server check has ended, as at every start.
    ASSERT_TRUE(PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 20000));
  }

  bool WaitForRows(int count, int ms = 15000) {
    return PumpUntil([&] { return form->Devices().RecordCount() == count; }, ms);
  }

  // Information requests to `ip` since the test started (the recording
  // covers the whole LAN run).
  int QueriesFor(const QString& ip) {
    int n = 0;
    const QList<QJsonObject> requests = Recorded(QStringLiteral("http_request"));
    for (const QJsonObject& e : requests.mid(requestsBefore))
      if (e.value(QStringLiteral("ip")).toString() == ip &&
          e.value(QStringLiteral("query")).toString().contains(QLatin1String("action=200")))
        ++n;
    return n;
  }

  LanServices lan;
  QJsonObject info;
  QJsonArray devices;
  qsizetype requestsBefore = 0;
  std::unique_ptr<TMainForm> form;
};

TEST_F(DiscoveryE2e, FleetAppearsOnceEachWithTheDevicesOwnData) {
  ASSERT_TRUE(WaitForRows(devices.size())) << form->Devices().RecordCount();
  DeviceTable& t = form->Devices();
  for (const QJsonValue& v : devices) {
    const QJsonObject d = v.toObject();
    SCOPED_TRACE(d.value(QStringLiteral("name")).toString().toStdString());
    ASSERT_TRUE(t.Locate(C::MAC, d.value(QStringLiteral("mac")).toString()));
    EXPECT_EQ(t.AsText(C::Name), d.value(QStringLiteral("name")).toString());
    EXPECT_EQ(t.AsText(C::IpAddress), d.value(QStringLiteral("ip")).toString());
    EXPECT_EQ(t.AsText(C::SrNr), d.value(QStringLiteral("serial")).toString());
    EXPECT_EQ(t.AsText(C::BuildInfo), d.value(QStringLiteral("build_info")).toString());
    EXPECT_EQ(t.AsInteger(C::Length), d.value(QStringLiteral("system_length")).toInt());
    EXPECT_EQ(t.AsInteger(C::Position), d.value(QStringLiteral("system_pos")).toInt() + 1);
  }
  // Let a few more probes go out: unchanged devices are not asked again.
  const int probesBefore = Recorded(QStringLiteral("probe_received")).size();
  ASSERT_TRUE(PumpUntil(
      [&] { return Recorded(QStringLiteral("probe_received")).size() >= probesBefore + 2; }, 8000));
  for (const QJsonValue& v : devices)
    EXPECT_EQ(QueriesFor(v.toObject().value(QStringLiteral("ip")).toString()), 1);
}

TEST_F(DiscoveryE2e, ProbesEveryTwoSecondsToTheBroadcastAddress) {
  const double startedAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  QTest::qWait(5000);
  QList<double> times;
  for (const QJsonObject& e : Recorded(QStringLiteral("probe_received"))) {
    if (e.value(QStringLiteral("t")).toDouble() < startedAt) continue;
    EXPECT_EQ(e.value(QStringLiteral("to")).toString(), QStringLiteral("255.255.255.255"));
    times.append(e.value(QStringLiteral("t")).toDouble());
  }
  // The timer probes every 2 s; on a loaded machine ticks may come late, so
  // only a probe storm or a stopped timer fails here.
  ASSERT_GE(times.size(), 2);
  for (int i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 1.0);
}

TEST_F(DiscoveryE2e, MovedDeviceIsQueriedAgainAndRefreshRenumbers) {
  ASSERT_TRUE(WaitForRows(devices.size()));
  const QJsonObject first = devices[0].toObject();
  const QString mac = first.value(QStringLiteral("mac")).toString();
  SimControl({{QStringLiteral("cmd"), QStringLiteral("set")},
              {QStringLiteral("device"), mac},
              {QStringLiteral("field"), QStringLiteral("system_pos")},
              {QStringLiteral("value"), 5}});
  DeviceTable& t = form->Devices();
  EXPECT_TRUE(
      PumpUntil([&] { return t.Locate(C::MAC, mac) && t.AsInteger(C::Position) == 6; }, 8000));
  EXPECT_EQ(QueriesFor(first.value(QStringLiteral("ip")).toString()), 2);

  form->ButtonAktualisierenClick();
  EXPECT_EQ(t.RecordCount(), 0);
  ASSERT_TRUE(WaitForRows(devices.size()));
  QList<int> numbers;
  for (t.First(); !t.Eof(); t.Next()) numbers.append(t.AsInteger(C::Nr));
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i + 1);
}

TEST_F(DiscoveryE2e, HangingDeviceDoesNotDelayTheOthers) {
  const QJsonObject hanging = devices[2].toObject();
  SimControl({{QStringLiteral("cmd"), QStringLiteral("fault")},
              {QStringLiteral("device"), hanging.value(QStringLiteral("mac")).toString()},
              {QStringLiteral("fault"), QStringLiteral("http_hang")},
              {QStringLiteral("value"), true}});
  // Discovery began when the window started, so the device may have its row
  // already; "Refresh" starts over with the device hanging.
  form->ButtonAktualisierenClick();
  // Every other device gets its row before the hanging query times out: had
  // the others waited for it, its timeout error would already be shown.
  ASSERT_TRUE(WaitForRows(devices.size() - 1)) << form->Devices().RecordCount();
  EXPECT_FALSE(form->Devices().Locate(C::MAC, hanging.value(QStringLiteral("mac")).toString()));
  EXPECT_TRUE(lan.errors.shown.isEmpty()) << lan.errors.shown.join('\n').toStdString();
}

}  // namespace
