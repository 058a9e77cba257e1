/*
 * Tests DeviceTable, an in-memory table with a cursor and a sort key set by column name, where
 * ":D" sorts descending. Append and Edit open a row, which Post or any cursor move stores if it
 * changed and drops if not; a stored row moves to its sorted place. Text columns are cut to a
 * fixed size and kept as single-byte text. A change listener is held back between DisableControls
 * and EnableControls.
 */
#include "devices/DeviceTable.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using C = DeviceColumn;

// Append opens a new row and Post stores it, placing it by the current sort key.
void AddRow(DeviceTable& t, int nr, const QString& ip, const QString& mac) {
  t.Append();
  t.SetInteger(C::Nr, nr);
  t.SetText(C::IpAddress, ip);
  t.SetText(C::MAC, mac);
  t.Post();
}

// The column's values in table order, walking with the cursor.
QStringList Walk(DeviceTable& t, C column) {
  QStringList values;
  // The walk leaves the cursor at Eof, so callers that need a current row must First or Locate
  // afterwards.
  for (t.First(); !t.Eof(); t.Next()) values << t.AsText(column);
  return values;
}

TEST(DeviceTable, SortsIntegersByValueAndTextsAsText) {
  DeviceTable t;
  AddRow(t, 10, QStringLiteral("192.168.0.9"), QStringLiteral("B"));
  AddRow(t, 9, QStringLiteral("192.168.0.10"), QStringLiteral("A"));
  AddRow(t, 100, QStringLiteral("192.168.0.100"), QStringLiteral("C"));
  struct Case {
    const char* key;
    QStringList nrs;
  } cases[] = {
      {"Nr", {"9", "10", "100"}},
      {"Nr:D", {"100", "10", "9"}},
      {"IpAddress", {"9", "100", "10"}},  // 192.168.0.10 < .100 < .9
      {"MAC:D", {"100", "10", "9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    t.SetIndexFieldNames(QString::fromLatin1(c.key));
    EXPECT_EQ(t.IndexFieldNames(), QString::fromLatin1(c.key));
    EXPECT_EQ(Walk(t, C::Nr), c.nrs);
  }
}

// A posted row moves to its place among the others; after any mix of
// inserts and edits the order is the one a full sort gives, ties in the
// order the rows were added.
TEST(DeviceTable, PostedRowsKeepTheOrderOfAFullSort) {
  for (const char* key : {"Nr", "Update", "Update:D", "Modell", "Progress:D"}) {
    SCOPED_TRACE(key);
    DeviceTable t;
    t.SetIndexFieldNames(QString::fromLatin1(key));
    // A fixed seed gives the same pseudo-random sequence on every run; bits 16 and up are taken
    // modulo the range.
    unsigned seed = 7;
    const auto next = [&seed](unsigned range) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % range);
    };
    for (int i = 0; i < 40; ++i) {
      t.Append();
      t.SetText(C::MAC, QString::number(i));
      t.SetInteger(C::Nr, next(10));
      t.SetInteger(C::Update, next(5));
      t.SetText(C::Modell, QStringLiteral("M%1").arg(next(4)));
      t.Post();
    }
    // After each random edit, the order from the incremental post is compared with a full re-sort.
    // A match means the edited row landed exactly where sorting puts it, with ties kept in the
    // order the rows were added.
    for (int step = 0; step < 300; ++step) {
      ASSERT_TRUE(t.Locate(C::MAC, QString::number(next(40))));
      t.Edit();
      t.SetInteger(C::Update, next(5));
      t.SetText(C::Progress, QStringLiteral("Upload %1%").arg(next(100)));
      if (step % 3 == 0) t.SetInteger(C::Nr, next(10));
      t.Post();
      const QStringList posted = Walk(t, C::MAC);
      t.SetIndexFieldNames(QString::fromLatin1(key));  // sorts everything again
      ASSERT_EQ(posted, Walk(t, C::MAC)) << "after step " << step;
    }
  }
}

TEST(DeviceTable, CursorWalkLocateAndEof) {
  DeviceTable t;
  // On an empty table, First lands at Eof at once.
  t.First();
  EXPECT_TRUE(t.Eof()) << "an empty table is at its end at once";
  AddRow(t, 1, QStringLiteral("10.0.0.1"), QStringLiteral("AA"));
  AddRow(t, 2, QStringLiteral("10.0.0.2"), QStringLiteral("BB"));
  EXPECT_TRUE(t.Locate(C::MAC, QStringLiteral("BB")));
  EXPECT_EQ(t.AsText(C::IpAddress), QStringLiteral("10.0.0.2"));
  // Locate needs an exact, case-sensitive match of the whole value, and a miss leaves the cursor
  // where it was.
  EXPECT_FALSE(t.Locate(C::MAC, QStringLiteral("bb"))) << "exact, with case";
  EXPECT_FALSE(t.Locate(C::MAC, QStringLiteral("B"))) << "no partial match";
  EXPECT_EQ(t.AsText(C::MAC), QStringLiteral("BB")) << "a failed Locate keeps the current row";
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.AsText(C::MAC), QStringLiteral("BB")) << "Next past the end stays on the last row";
  EXPECT_EQ(t.RecordCount(), 2);
}

TEST(DeviceTable, OpenRowIsStoredWhenChangedAndDroppedWhenNot) {
  DeviceTable t;
  // Edit with no rows opens a new row; moving off it unchanged drops it, so the count stays 0.
  t.Edit();  // on an empty table: a new row
  t.Next();  // unchanged: dropped
  EXPECT_EQ(t.RecordCount(), 0);

  t.Append();
  EXPECT_EQ(t.RecordCount(), 0) << "an appended row counts only once stored";
  t.SetText(C::MAC, QStringLiteral("AA"));
  t.First();  // moving stores the changed row
  EXPECT_EQ(t.RecordCount(), 1);

  t.Edit();
  t.SetInteger(C::Update, UpdateMarked);
  // Locate is a cursor move too, so it stores the open edit before searching.
  t.Locate(C::MAC, QStringLiteral("AA"));
  EXPECT_EQ(t.AsInteger(C::Update), UpdateMarked);

  t.Edit();
  t.Next();
  EXPECT_EQ(t.AsInteger(C::Update), UpdateMarked) << "unchanged edit leaves the row as it was";
}

TEST(DeviceTable, TextIsSingleByteCutToSizeAndEndsAtZero) {
  struct Case {
    C column;
    QString in;
    QString stored;
  } cases[] = {
      {C::Progress, QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
      {C::MAC, QStringLiteral("00:1B:2C:3D:4E:5F-and-more"),
       QStringLiteral("00:1B:2C:3D:4E:5F-an")},
      {C::Name, QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), QStringLiteral("ab")},
      {C::Name, QStringLiteral("Caf\u00e9"), QStringLiteral("Caf\u00e9")},
      {C::Name, QStringLiteral("\u4e2d"), QStringLiteral("?")},
      {C::Length, QStringLiteral("12"), QStringLiteral("12")},
      {C::Length, QStringLiteral("x"), QStringLiteral("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    DeviceTable t;
    t.Append();
    t.SetText(c.column, c.in);
    t.Post();
    EXPECT_EQ(t.AsText(c.column), c.stored);
  }
}

TEST(DeviceTable, UnwrittenColumnsReadEmptyOrZeroAndEmptyDataSetClears) {
  DeviceTable t;
  AddRow(t, 1, QStringLiteral("10.0.0.1"), QStringLiteral("AA"));
  // Columns never written read as empty text or 0.
  EXPECT_EQ(t.AsText(C::Progress), QString());
  EXPECT_EQ(t.AsInteger(C::Position), 0);
  t.EmptyDataSet();
  EXPECT_EQ(t.RecordCount(), 0);
  t.First();
  EXPECT_TRUE(t.Eof());
}

TEST(DeviceTable, ChangeNotificationsWaitForEnableControls) {
  DeviceTable t;
  int changes = 0;
  t.SetChangeListener([&] { ++changes; });
  // The two posts made while disabled give no calls; EnableControls then sends exactly one.
  t.DisableControls();
  AddRow(t, 1, QStringLiteral("10.0.0.1"), QStringLiteral("AA"));
  AddRow(t, 2, QStringLiteral("10.0.0.2"), QStringLiteral("BB"));
  EXPECT_EQ(changes, 0);
  t.EnableControls();
  EXPECT_EQ(changes, 1);
}

}  // namespace
