// DeviceGridModel: the grid's view of the DeviceTable — the 16 grid columns in
// display order with their headers, the glyph column and centred integers.
// Read-only: every change goes through the table, whose change listener
// resets this model. UI thread only; borrows the table.
#pragma once

#include <QAbstractTableModel>
#include <QPixmap>
#include <QVector>

#include "devices/DeviceTable.h"

class DeviceGridModel : public QAbstractTableModel {
 public:
  struct GridColumn {
    DeviceColumn column;
    const char* header;
    int width;  // 0: the grid's default width
    bool glyph;
    bool centred;
  };
  static constexpr int kColumnCount = 16;
  static constexpr int kDefaultWidth = 64;
  static const GridColumn& Column(int index);

  explicit DeviceGridModel(DeviceTable& table, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Re-reads the table (called from the table's change listener).
  void Reload();

 private:
  DeviceTable& table_;
  QVector<QPixmap> glyphs_;
};
