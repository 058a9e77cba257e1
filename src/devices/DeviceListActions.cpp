#include "devices/DeviceListActions.h"

#include <QVector>

#include "devices/DeviceTable.h"
#include "platform/Clipboard.h"
#include "platform/Shell.h"

DeviceListActions::DeviceListActions(DeviceTable& table, Clipboard& clipboard, Shell& shell,
                                     StatusWriter status)
    : table_(table), clipboard_(clipboard), shell_(shell), status_(std::move(status)) {}

int DeviceListActions::SelectAll(int toggle) {
  // The rows are gathered first and changed afterwards: storing a row re-sorts
  // a table sorted by its Update column, and a walk that edits as it goes
  // would then skip rows.
  QVector<int> rows;
  for (table_.First(); !table_.Eof(); table_.Next()) rows << table_.AsInteger(DeviceColumn::Index);
  for (int index : rows) {
    if (!table_.Locate(DeviceColumn::Index, QString::number(index))) continue;
    table_.Edit();
    table_.SetInteger(DeviceColumn::Update, toggle);
    table_.Post();
  }
  table_.First();
  return toggle == 0 ? 1 : 0;
}

void DeviceListActions::SortBy(const QString& columnName) {
  if (table_.IndexFieldNames() == columnName) {
    table_.SetIndexFieldNames(columnName + QStringLiteral(":D"));
    status_(QStringLiteral("Descending sorting by ") + columnName);
  } else {
    table_.SetIndexFieldNames(columnName);
    status_(QStringLiteral("Sorting by ") + columnName);
  }
  // Every row is opened once and left unchanged; on an empty table the one
  // Edit starts a new row that Next drops again.
  table_.First();
  do {
    table_.Edit();
    table_.Next();
  } while (!table_.Eof());
  table_.First();
}

bool DeviceListActions::CopyAddress(const QString& address) {
  if (!clipboard_.Available()) return false;
  clipboard_.SetText(address);
  status_(QStringLiteral("Copy IP-Address to Clipboard: ") + address);
  return true;
}

void DeviceListActions::CellClick(const QString& header, bool updateInProgress) {
  if (header == QLatin1String("IP-Address")) {
    CopyAddress(table_.AsText(DeviceColumn::IpAddress));
    return;
  }
  if (updateInProgress || header != QLatin1String("Update")) return;
  table_.Edit();
  if (table_.AsInteger(DeviceColumn::Update) == UpdateMarked) {
    table_.SetInteger(DeviceColumn::Update, UpdateOff);
    status_(QStringLiteral("Disable Update"));
  } else {
    table_.SetInteger(DeviceColumn::Update, UpdateMarked);
    status_(QStringLiteral("Enable Update"));
  }
  table_.Post();
}

void DeviceListActions::CellDoubleClick() {
  const QString ip = table_.AsText(DeviceColumn::IpAddress);
  CopyAddress(ip);
  shell_.OpenUrl(QStringLiteral("http://") + ip + QStringLiteral("/amp_status/"));
}
