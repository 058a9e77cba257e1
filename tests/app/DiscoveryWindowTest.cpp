// The window's discovery wiring: socket configuration, probes from the timer,
// datagrams becoming rows through the query runner, "Refresh".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/MainForm.h"
#include "fakes/WindowServices.h"
#include "support/PumpUntil.h"

namespace {

// Builds a device announcement: the INX_DR prefix, a six-byte MAC whose last byte is lastMacByte,
// fixed filler bytes, then the NUL-terminated name. With 0x5f and "Stage" it is 34 bytes long and
// the MAC reads 00:1B:2C:3D:4E:5F.
QByteArray AnnouncementFor(quint8 lastMacByte, const QByteArray& name) {
  QByteArray a("INX_DR");
  a += QByteArray::fromHex("001b2c3d4e") + char(lastMacByte);
  a += QByteArray(2, '\0') + char(0) + char(1) + QByteArray(12, '\0') + name + '\0';
  return a;
}

TEST(DiscoveryWindow, ProbesQueriesAndRefreshes) {
  WindowServices fakes;
  TMainForm form(fakes.Services());
  FakeUdpSocket& udp = fakes.udp;
  // Constructing the form configures the socket but leaves it inactive.
  EXPECT_FALSE(udp.active) << "configured closed";
  // The update-server check (no server here) ends on its own thread and then
  // starts discovery; it must not do so in the middle of what follows.
  ASSERT_TRUE(PumpUntil([&] { return form.UpdateCheckThread == nullptr; }, 20000));
  EXPECT_EQ(udp.config.remoteHost, QStringLiteral("255.255.255.255"));
  EXPECT_EQ(udp.config.remotePort, 9454);
  EXPECT_EQ(udp.config.localPort, 9454);
  // Cleared so that the counts below include only the probes this test causes.
  udp.sent.clear();

  form.StartDiscovery();
  ASSERT_EQ(udp.sent.size(), 1);
  EXPECT_EQ(udp.sent[0].bytes, QByteArray("INX-DC"));
  EXPECT_EQ(form.StatusLine(), QStringLiteral("Searching for devices in the network"));
  // The timer slot is called directly, so no real interval has to pass.
  form.Timer1Timer();
  EXPECT_EQ(udp.sent.size(), 2) << "the timer probes while active";

  // The datagram makes the form start one query, which the fake records. Succeed then completes
  // that query with a serial and a model added.
  ASSERT_TRUE(udp.Inject(AnnouncementFor(0x5f, "Stage"), QStringLiteral("10.0.0.7")));
  ASSERT_EQ(fakes.queries.started.size(), 1);
  TZefoInfo filled = fakes.queries.started[0];
  filled.SrNr = QStringLiteral("3012345");
  filled.Modell = QStringLiteral("ZEFO T4");
  fakes.queries.Succeed(filled);
  EXPECT_EQ(form.Grid1->model()->rowCount(), 0) << "the grid follows in the next event-loop turn";
  QCoreApplication::processEvents();
  ASSERT_EQ(form.Grid1->model()->rowCount(), 1);
  EXPECT_EQ(form.Devices().AsText(DeviceColumn::Name), QStringLiteral("Stage"));
  EXPECT_EQ(form.Devices().AsText(DeviceColumn::MAC), QStringLiteral("00:1B:2C:3D:4E:5F"));

  form.ButtonAktualisieren->click();
  // Refresh empties the grid and sends a third probe. RefreshGrid applies the table to the grid
  // now rather than in a later event-loop turn.
  form.RefreshGrid();
  EXPECT_EQ(form.Grid1->model()->rowCount(), 0);
  EXPECT_TRUE(udp.active);
  EXPECT_EQ(udp.sent.size(), 3);

  EXPECT_TRUE(form.close());
  EXPECT_FALSE(udp.active) << "closing deactivates the socket";
}

TEST(DiscoveryWindow, FailedActivationMarksTheAdapterLabelEachTime) {
  WindowServices fakes;
  // Every activation fails, so StartDiscovery and the Refresh click each append the error to the
  // label, which gives the doubled suffix. No probe is ever sent.
  fakes.udp.failActivation = true;
  TMainForm form(fakes.Services());
  form.StartDiscovery();
  form.ButtonAktualisieren->click();
  EXPECT_EQ(form.LabelAdapterName->text(),
            QStringLiteral("Using Standard Network Adapter: Cannot connect!!!: Cannot connect!!!"));
  EXPECT_EQ(form.StatusLine(), QStringLiteral("Refreshing"));
  EXPECT_TRUE(fakes.udp.sent.isEmpty());
}

}  // namespace
