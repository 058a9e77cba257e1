// DeviceListActions: what the user does with the device grid — select all,
// sort by a column, click and double-click a cell — as a plain class over the
// DeviceTable, so the window only forwards its events here.
//
// UI thread only. Borrows the table, clipboard and shell; owns nothing.
#pragma once

#include <QString>
#include <functional>

class Clipboard;
class DeviceTable;
class Shell;

class DeviceListActions {
 public:
  using StatusWriter = std::function<void(const QString&)>;

  DeviceListActions(DeviceTable& table, Clipboard& clipboard, Shell& shell, StatusWriter status);

  // Writes `toggle` into every row's Update column; returns the next toggle
  // (1 after 0, else 0).
  int SelectAll(int toggle);
  // Sorts by the column of that name, descending on a second click.
  void SortBy(const QString& columnName);
  // A click on a cell of the current row, in the column with that header.
  void CellClick(const QString& header, bool updateInProgress);
  // Copies the current row's address and opens its status page.
  void CellDoubleClick();

 private:
  bool CopyAddress(const QString& address);

  DeviceTable& table_;
  Clipboard& clipboard_;
  Shell& shell_;
  StatusWriter status_;
};
