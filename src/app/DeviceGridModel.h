// DeviceGridModel: the grid's view of the DeviceTable — the 16 grid columns in
// display order with their headers, the glyph column and centred integers.
// Read-only: every change goes through the table, whose change listener
// schedules a refresh. Refreshes are coalesced: a stream of announcements,
// query results or job reports repaints the view once per
// kMinRefreshIntervalMs, and the end of a burst shows as soon as the stream
// has paused for kQuietMs. A timed refresh shows one piece at a time: a run
// of neighbouring written columns, or the move of the current row. The
// window is drawn through a scaled scene that repaints the bounding box of
// what changed, so a job's state glyph (left), its progress (right) and the
// selected row repainted together would redraw most of the grid.
// UI thread only; borrows the table.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QVector>
#include <functional>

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
  // 40 repaints a second at most: more than the eye follows in a grid of
  // texts, and a full repaint of the scaled window costs several ms.
  static constexpr int kMinRefreshIntervalMs = 25;
  // A pause this long ends a burst (the last of a discovery's answers): it
  // shows then, not at the end of the interval, yet never sooner than
  // kMinQuietRefreshGapMs after the previous refresh.
  static constexpr int kQuietMs = 3;
  static constexpr int kMinQuietRefreshGapMs = 8;
  // How long a change waits for its refresh, given the time since the last
  // refresh (negative: none yet). Each further change asks again.
  static int RefreshDelayMs(qint64 sinceLastRefreshMs);
  static const GridColumn& Column(int index);

  explicit DeviceGridModel(DeviceTable& table, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The table changed: refresh the view once control returns to the event loop.
  void ScheduleRefresh();
  // Refreshes everything pending now (tests, and before reading the view).
  void RefreshNow();
  // How the view selects the row it is handed: that row alone, or that row
  // as well as the one it showed (the first half of a move far away).
  enum class RowSelection { Only, Also };
  // Called with the table's current row (-1: none) when the view should
  // show it: after a reset or a full repaint, and when it moved. A timed
  // move to a row not next to the shown one comes in two pieces, the new
  // row `Also` and later `Only`: repainted together, the two rows would
  // repaint every row between them.
  void SetCurrentRowHandler(std::function<void(int row, RowSelection how)> handler) {
    showCurrentRow_ = std::move(handler);
  }

 private:
  // Tells the view what changed since the last refresh; `everything`: every
  // piece at once, else one of them (the rest stays pending).
  void Refresh(bool everything);
  void ShowPieces(bool everything);
  // Emits the cells of unshown_ in grid columns first..last and forgets them.
  void ShowColumns(int first, int last);
  void ShowCurrentRow();
  // The current row's timed piece: one half of a far move, or a whole near one.
  void ShowCurrentRowPiece();
  bool CurrentRowPending() const;

  DeviceTable& table_;
  QVector<QPixmap> glyphs_;
  int shownRows_ = 0;  // the row count the view was last told
  bool pending_ = false;
  DeviceTable::Writes unshown_;  // written in place, not yet told to the view
  int shownCurrentRow_ = -1;
  int staleRow_ = -1;  // still selected in the view after a far move's first half
  // Where the next timed refresh looks first: a grid column, or kColumnCount
  // for the current row. Round the pieces, so that one changing in every
  // interval cannot keep another from showing.
  int nextPiece_ = 0;
  QElapsedTimer lastRefresh_;
  QTimer refreshTimer_;
  std::function<void(int row, RowSelection how)> showCurrentRow_;
};
