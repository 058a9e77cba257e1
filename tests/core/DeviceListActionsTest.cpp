// DeviceListActions over a real DeviceTable: select all under every kind of
// sort key, since writing the Update column moves rows of a table sorted by it.
#include "devices/DeviceListActions.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "devices/DeviceTable.h"
#include "fakes/FakeDesktop.h"

namespace {

using C = DeviceColumn;

class DeviceListActionsTest : public ::testing::Test {
 protected:
  // Every UpdateState, two of them twice, in an order that matches neither Nr
  // nor Modell, so each sort key walks them differently.
  void AddMixedRows() {
    const struct {
      int nr, update;
      const char* modell;
    } rows[] = {{1, 3, "ZEFO T8"},   {2, 0, "ZEFO K 12"},  {3, 4, "ZEFO T4"},   {4, 1, "Unknown"},
                {5, 2, "ZEFO K 24"}, {6, 1, "ZEFO K 12R"}, {7, 0, "ZEFO K 24R"}};
    for (const auto& r : rows) {
      table.Append();
      table.SetInteger(C::Nr, r.nr);
      table.SetInteger(C::Update, r.update);
      table.SetText(C::Modell, QString::fromLatin1(r.modell));
      table.SetText(C::MAC, QStringLiteral("00:00:00:00:00:0%1").arg(r.nr));
      table.Post();
    }
  }

  // "Nr=Update" for every row in table order.
  QStringList States() {
    QStringList states;
    for (table.First(); !table.Eof(); table.Next()) {
      states << table.AsText(C::Nr) + QLatin1Char('=') + table.AsText(C::Update);
    }
    return states;
  }

  DeviceTable table;
  FakeClipboard clipboard;
  FakeShell shell;
  QStringList status;
  DeviceListActions actions{table, clipboard, shell, [this](const QString& s) { status << s; }};
};

TEST_F(DeviceListActionsTest, SelectAllReachesEveryRowWhateverTheSortKey) {
  const char* keys[] = {"Nr", "Update", "Update:D", "Modell", "Modell:D"};
  for (const char* key : keys) {
    for (int toggle : {1, 0}) {
      SCOPED_TRACE(QStringLiteral("key %1, toggle %2").arg(key).arg(toggle).toStdString());
      table.EmptyDataSet();
      table.SetIndexFieldNames(QString::fromLatin1(key));
      AddMixedRows();

      EXPECT_EQ(actions.SelectAll(toggle), toggle == 0 ? 1 : 0);

      EXPECT_EQ(table.RecordCount(), 7);
      for (const QString& row : States()) {
        EXPECT_TRUE(row.endsWith(QLatin1Char('=') + QString::number(toggle))) << row.toStdString();
      }
      table.First();
      EXPECT_EQ(table.IndexFieldNames(), QString::fromLatin1(key)) << "the sort key stays";
      EXPECT_FALSE(table.HasOpenRow());
    }
  }
  EXPECT_TRUE(status.isEmpty()) << "select all writes no status";
}

TEST_F(DeviceListActionsTest, SelectAllLeavesTheFirstRowCurrent) {
  table.SetIndexFieldNames(QStringLiteral("Update:D"));
  AddMixedRows();
  table.Locate(C::Nr, QStringLiteral("4"));
  actions.SelectAll(1);
  EXPECT_EQ(table.CurrentRow(), 0);
  EXPECT_FALSE(table.Eof());

  table.EmptyDataSet();
  EXPECT_EQ(actions.SelectAll(0), 1) << "an empty table still flips the toggle";
  EXPECT_EQ(table.RecordCount(), 0);
}

}  // namespace
