/*
 * Tests UpsertDeviceRow, which writes a TZefoInfo into the DeviceTable row found by its MAC,
 * appending a new row when none matches. The Update column is set by comparing the device's
 * FirmwareVersion against a release version. The tests check the text of every column, Nr
 * numbering across new rows, refreshes and emptying, and the cases that mark or unmark a row. They
 * also check that a "Reset OK" progress survives, that the cursor ends on the first row with
 * nothing open, and that one notification follows each upsert.
 */
#include <gtest/gtest.h>

#include "devices/DeviceRowWriter.h"
#include "devices/DeviceTable.h"

namespace {

// Packs four 16-bit numbers: the first brace value holds N3 and N4, the second N1 and N2.
// Version(1, 4, 0, 2105) gives {2105, 0x00010004}, the same words the parser produces from
// "1.4-2105".
FirmwareVersion Version(quint16 n1, quint16 n2, quint16 n3 = 0, quint16 n4 = 0) {
  return FirmwareVersion{quint32(n3) << 16 | n4, quint32(n1) << 16 | n2};
}

const FirmwareVersion kRelease = Version(1, 4, 0, 2105);

TZefoInfo Device(const QString& mac, const QString& name = QStringLiteral("Speaker"),
                 FirmwareVersion version = Version(1, 4, 0, 2105)) {
  TZefoInfo r;
  r.Name = name;
  r.IpAddress = QStringLiteral("10.0.0.") + mac.right(1);
  r.MAC = mac;
  r.Modell = QStringLiteral("ZEFO T8");
  r.SrNr = QStringLiteral("8000") + mac.right(1);
  r.AmpFw = QStringLiteral("amp");
  r.SvFw = QStringLiteral("sv");
  r.SwFw = QStringLiteral("sw");
  r.FPGA = QStringLiteral("fpga");
  r.FilterVersion = QStringLiteral("filter");
  r.Length = 4;
  r.Position = 2;
  r.BuildInfo = QStringLiteral("build");
  r.Version = version;
  return r;
}

// Finds the row of `mac` and leaves it current.
void Find(DeviceTable& table, const QString& mac) {
  // ASSERT inside a void helper ends only the helper, not the calling test, so callers can run on
  // after a failed find.
  ASSERT_TRUE(table.Locate(DeviceColumn::MAC, mac)) << mac.toStdString();
}

TEST(DeviceRowWriterTest, WritesEveryColumnOfTheRecord) {
  DeviceTable table;
  UpsertDeviceRow(table, Device("00:00:00:00:00:01", "Left"), kRelease);
  Find(table, "00:00:00:00:00:01");
  // Progress starts empty and Nr starts at 1 for the first row. Update is 0 because the device's
  // version equals the release.
  const std::pair<DeviceColumn, QString> expected[] = {
      {DeviceColumn::Modell, "ZEFO T8"},
      {DeviceColumn::Name, "Left"},
      {DeviceColumn::IpAddress, "10.0.0.1"},
      {DeviceColumn::SrNr, "80001"},
      {DeviceColumn::BuildInfo, "build"},
      {DeviceColumn::FilterVersion, "filter"},
      {DeviceColumn::SwFw, "sw"},
      {DeviceColumn::SvFw, "sv"},
      {DeviceColumn::AmpFw, "amp"},
      {DeviceColumn::Length, "4"},
      {DeviceColumn::FPGA, "fpga"},
      {DeviceColumn::Position, "2"},
      {DeviceColumn::Progress, ""},
      {DeviceColumn::Nr, "1"},
      {DeviceColumn::Update, "0"},
  };
  for (const auto& [column, text] : expected) {
    SCOPED_TRACE(DeviceTable::Column(column).name);
    EXPECT_EQ(table.AsText(column), text);
  }
}

TEST(DeviceRowWriterTest, NrCountsNewRowsAndARefreshKeepsIt) {
  DeviceTable table;
  for (const char* mac : {"00:00:00:00:00:01", "00:00:00:00:00:02", "00:00:00:00:00:03"}) {
    UpsertDeviceRow(table, Device(mac), kRelease);
  }
  TZefoInfo moved = Device("00:00:00:00:00:02", "Moved");
  moved.IpAddress = QStringLiteral("10.0.0.99");
  // A second upsert for an existing MAC refreshes its address and name in place: the count stays 3
  // and Nr keeps the 2 it got when added.
  UpsertDeviceRow(table, moved, kRelease);

  EXPECT_EQ(table.RecordCount(), 3);
  Find(table, "00:00:00:00:00:02");
  EXPECT_EQ(table.AsInteger(DeviceColumn::Nr), 2);
  EXPECT_EQ(table.AsText(DeviceColumn::IpAddress), "10.0.0.99");
  EXPECT_EQ(table.AsText(DeviceColumn::Name), "Moved");

  // After EmptyDataSet, the next new row is numbered 1 again.
  table.EmptyDataSet();
  UpsertDeviceRow(table, Device("00:00:00:00:00:03"), kRelease);
  Find(table, "00:00:00:00:00:03");
  EXPECT_EQ(table.AsInteger(DeviceColumn::Nr), 1) << "numbering starts again after emptying";
}

TEST(DeviceRowWriterTest, MarksDevicesOlderThanTheRelease) {
  struct Case {
    const char* what;
    FirmwareVersion device;
    FirmwareVersion release;
    int previousUpdate;  // the row's state before the refresh; -1: new row
    int update;
  } cases[] = {
      {"older, new row", Version(1, 3, 0, 1000), kRelease, -1, UpdateMarked},
      {"equal", kRelease, kRelease, -1, UpdateOff},
      {"newer", Version(1, 5), kRelease, -1, UpdateOff},
      {"only the low word older", Version(1, 4, 0, 2104), kRelease, -1, UpdateMarked},
      {"no release read", Version(1, 3), FirmwareVersion{}, -1, UpdateOff},
      {"older, unmarked by the user", Version(1, 3), kRelease, UpdateOff, UpdateMarked},
      {"current, row was mid-run", kRelease, kRelease, UpdateStarted, UpdateOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceTable table;
    const QString mac = QStringLiteral("00:00:00:00:00:07");
    // Seeds a row and overwrites its Update directly, so the upsert at the end starts from that
    // prior state.
    if (c.previousUpdate >= 0) {
      UpsertDeviceRow(table, Device(mac), kRelease);
      Find(table, mac);
      table.Edit();
      table.SetInteger(DeviceColumn::Update, c.previousUpdate);
      table.Post();
    }
    UpsertDeviceRow(table, Device(mac, "Speaker", c.device), c.release);
    Find(table, mac);
    EXPECT_EQ(table.AsInteger(DeviceColumn::Update), c.update);
  }
}

TEST(DeviceRowWriterTest, ResetOkKeepsTheRowUnmarkedAndItsProgress) {
  DeviceTable table;
  const QString mac = QStringLiteral("00:00:00:00:00:05");
  UpsertDeviceRow(table, Device(mac), kRelease);
  Find(table, mac);
  table.Edit();
  table.SetText(DeviceColumn::Progress, QStringLiteral("Reset OK"));
  table.Post();

  // Version(1, 3) is older than the release and would be marked, but with Progress at "Reset OK"
  // the row must stay off and keep that text.
  UpsertDeviceRow(table, Device(mac, "Speaker", Version(1, 3)), kRelease);
  Find(table, mac);
  EXPECT_EQ(table.AsInteger(DeviceColumn::Update), UpdateOff);
  EXPECT_EQ(table.AsText(DeviceColumn::Progress), "Reset OK");
}

TEST(DeviceRowWriterTest, CurrentRowGoesBackToTheFirst) {
  DeviceTable table;
  // Sorted by Name, so "Alpha" is always row 0, whichever row was written last.
  table.SetIndexFieldNames(QStringLiteral("Name"));
  UpsertDeviceRow(table, Device("00:00:00:00:00:01", "Alpha"), kRelease);
  UpsertDeviceRow(table, Device("00:00:00:00:00:02", "Zulu"), kRelease);
  EXPECT_EQ(table.CurrentRow(), 0);
  EXPECT_EQ(table.AsText(DeviceColumn::Name), "Alpha");

  // Moving the cursor to Zulu first shows the writer returns to row 0 on its own. HasOpenRow false
  // shows the row was posted.
  Find(table, "00:00:00:00:00:02");
  UpsertDeviceRow(table, Device("00:00:00:00:00:02", "Zulu 2"), kRelease);
  EXPECT_EQ(table.CurrentRow(), 0);
  EXPECT_EQ(table.AsText(DeviceColumn::Name), "Alpha");
  EXPECT_FALSE(table.HasOpenRow());
}

TEST(DeviceRowWriterTest, GridIsToldOnceAfterTheWholeRow) {
  DeviceTable table;
  int changes = 0;
  // One notification for a whole row, although many columns were written.
  table.SetChangeListener([&] { ++changes; });
  UpsertDeviceRow(table, Device("00:00:00:00:00:01"), kRelease);
  EXPECT_EQ(changes, 1);
}

}  // namespace
