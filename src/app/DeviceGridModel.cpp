/*
 * Maps the DeviceTable onto a fixed 16-column grid and turns the table's writes into as few view
 * notifications as it can. ScheduleRefresh arms a single-shot timer with the delay from
 * RefreshDelayMs; its timeout runs Refresh(false), while RefreshNow runs Refresh(true). Refresh
 * chooses between a model reset (row count changed), a repaint of every cell (rows moved) and
 * piecewise repaints of cells written in place. ShowPieces emits those pieces, rotating through
 * columns and the current row with nextPiece_, and re-arms the timer while anything stays in
 * unshown_.
 */
#include "app/DeviceGridModel.h"

#include "app/Glyphs.h"

#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace {

using C = DeviceColumn;
// The array's position is the view column, so this order is the display order; data(),
// headerData() and Column() index it directly.
constexpr DeviceGridModel::GridColumn kGrid[DeviceGridModel::kColumnCount] = {
    {C::Nr, "Nr", 30, false, false},
    {C::Update, "Update", 50, true, true},
    {C::Modell, "Modell", 70, false, false},
    {C::Name, "Name", 100, false, false},
    {C::IpAddress, "IP-Address", 100, false, false},
    {C::MAC, "MAC-Address", 110, false, false},
    {C::SrNr, "Serial Number", 85, false, false},
    {C::BuildInfo, "Build Info", 80, false, false},
    {C::FilterVersion, "Filter-Version", 150, false, false},
    {C::FPGA, "FPGA-Version", 90, false, false},
    {C::SwFw, "Sw Fw", 0, false, false},
    {C::SvFw, "Sv Fw", 0, false, false},
    {C::AmpFw, "Amp Fw", 0, false, false},
    {C::Length, "Len", 30, false, true},
    {C::Position, "Pos", 30, false, true},
    {C::Progress, "Update Progress", 180, false, false},
};

}  // namespace

// index must lie in 0..kColumnCount-1; it is not checked.
const DeviceGridModel::GridColumn& DeviceGridModel::Column(int index) {
  return kGrid[index];
}

DeviceGridModel::DeviceGridModel(DeviceTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  // Built once; data() indexes this vector by the state value read from the glyph column.
  for (int state = 0; state < kUpdateStateCount; ++state) glyphs_.append(UpdateStateGlyph(state));
  refreshTimer_.setSingleShot(true);
  refreshTimer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may be late by 5%
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { Refresh(false); });
}

int DeviceGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int DeviceGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant DeviceGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= kColumnCount || index.row() >= table_.RecordCount())
    return {};
  const GridColumn& col = kGrid[index.column()];
  if (col.glyph) {
    // The glyph column shows only a picture; its tooltip is the raw state number, and a state with
    // no glyph gets no decoration.
    const int state = table_.IntegerAt(index.row(), col.column);
    if (role == Qt::DecorationRole && state >= 0 && state < glyphs_.size()) return glyphs_[state];
    if (role == Qt::ToolTipRole) return state;
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return table_.TextAt(index.row(), col.column);
    case Qt::TextAlignmentRole:
      return col.centred ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant DeviceGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kGrid[section].header);
  return {};
}

Qt::ItemFlags DeviceGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // no cell is edited in place
}

int DeviceGridModel::RefreshDelayMs(qint64 sinceLastRefreshMs) {
  // The first change after a quiet spell shows at once (a discovered device
  // appears without delay).
  if (sinceLastRefreshMs < 0 || sinceLastRefreshMs >= kMinRefreshIntervalMs) return 0;
  // Example: 5 ms after a refresh, intervalEnd is 20 and minGapEnd is 3, giving max(3, min(20, 3))
  // = 3; at 2 ms it is max(6, 3) = 6; at 24 ms it is max(-16, 1) = 1.
  const qint64 intervalEnd = kMinRefreshIntervalMs - sinceLastRefreshMs;
  const qint64 minGapEnd = kMinQuietRefreshGapMs - sinceLastRefreshMs;
  return int(std::max<qint64>(minGapEnd, std::min<qint64>(intervalEnd, kQuietMs)));
}

void DeviceGridModel::ScheduleRefresh() {
  pending_ = true;
  // Restarted by each change, so the refresh waits for a pause of kQuietMs,
  // and for the end of the interval at the latest.
  refreshTimer_.start(RefreshDelayMs(lastRefresh_.isValid() ? lastRefresh_.elapsed() : -1));
}

void DeviceGridModel::RefreshNow() {
  Refresh(true);
}

void DeviceGridModel::Refresh(bool everything) {
  // A timer that fires after RefreshNow has already shown everything finds nothing pending and
  // does nothing.
  if (!pending_) return;
  pending_ = false;
  // Stopped so a refresh made by RefreshNow is not followed by a second timed one.
  refreshTimer_.stop();
  lastRefresh_.start();
  const int rows = table_.RecordCount();
  const DeviceTable::Writes writes = table_.TakeWrites();
  if (rows != shownRows_) {
    // A reset repaints every cell, so in-place writes still waiting are dropped.
    unshown_ = {};
    beginResetModel();
    shownRows_ = rows;
    endResetModel();
    // The view is handed the current row again after the reset.
    ShowCurrentRow();
  } else if (rows > 0 && writes.rows) {
    // Same count, rows moved: repaint, without re-laying out the view.
    unshown_ = {};
    Q_EMIT dataChanged(index(0, 0), index(rows - 1, kColumnCount - 1));
    ShowCurrentRow();
  } else {
    // Values written in place: only their cells (a job's progress and state)
    // are repainted.
    if (writes.columns != 0) {
      const bool none = unshown_.columns == 0;
      // The pending writes grow to a bounding box: unshown rows 2..4 merged with writes on row 7
      // become rows 2..7, and the column bits are ORed.
      unshown_.firstRow = none ? writes.firstRow : std::min(unshown_.firstRow, writes.firstRow);
      unshown_.lastRow = none ? writes.lastRow : std::max(unshown_.lastRow, writes.lastRow);
      unshown_.columns |= writes.columns;
    }
    ShowPieces(everything);
  }
}

void DeviceGridModel::ShowPieces(bool everything) {
  // Tests the bit of the column's DeviceColumn value, not of its grid position.
  const auto written = [&](int g) { return (unshown_.columns >> int(kGrid[g].column)) & 1u; };
  constexpr int kPieces = kColumnCount + 1;  // the columns, then the current row
  const int start = nextPiece_;
  for (int n = 0; n < kPieces; ++n) {
    const int piece = (start + n) % kPieces;
    int last = piece;
    if (piece == kColumnCount) {
      if (!CurrentRowPending()) continue;
      if (everything)
        ShowCurrentRow();
      else
        ShowCurrentRowPiece();
    } else {
      if (!written(piece)) continue;
      while (last + 1 < kColumnCount && written(last + 1)) ++last;
      ShowColumns(piece, last);
    }
    // The next timed refresh starts after this piece, so a piece that changes every interval
    // cannot keep the others waiting.
    nextPiece_ = (last + 1) % kPieces;
    if (!everything) break;
    // In the everything pass, skips the columns just emitted as part of this range.
    n += last - piece;
  }
  if (unshown_.columns != 0 || CurrentRowPending()) {
    pending_ = true;  // the next piece once the view has painted this one
    refreshTimer_.start(kMinQuietRefreshGapMs);
  }
}

void DeviceGridModel::ShowColumns(int first, int last) {
  // The rows are the bounding box of every pending write, so a column may be repainted on rows
  // that were written only in another column.
  Q_EMIT dataChanged(index(unshown_.firstRow, first), index(unshown_.lastRow, last));
  for (int g = first; g <= last; ++g) unshown_.columns &= ~(1u << int(kGrid[g].column));
  // Clearing the rows too lets the next merge start fresh, since Refresh treats columns == 0 as
  // nothing pending.
  if (unshown_.columns == 0) unshown_ = {};
}

bool DeviceGridModel::CurrentRowPending() const {
  // Pending when the table's row has moved, or when the second half of a far move is still due.
  return table_.CurrentRow() != shownCurrentRow_ || staleRow_ >= 0;
}

void DeviceGridModel::ShowCurrentRow() {
  shownCurrentRow_ = table_.CurrentRow();
  // An Only selection also drops the old row, so no second half remains.
  staleRow_ = -1;
  if (showCurrentRow_) showCurrentRow_(shownCurrentRow_, RowSelection::Only);
}

void DeviceGridModel::ShowCurrentRowPiece() {
  if (staleRow_ >= 0) {
    // The far move's second half: the old row's selection goes.
    staleRow_ = -1;
    if (showCurrentRow_) showCurrentRow_(shownCurrentRow_, RowSelection::Only);
    return;
  }
  const int row = table_.CurrentRow();
  // Example: shown row 3, new row 9 differ by 6, so row 9 is selected Also and row 3 stays stale
  // until the next piece; a move from 3 to 4, or from or to -1, goes out at once as Only.
  const bool far = shownCurrentRow_ >= 0 && row >= 0 && std::abs(row - shownCurrentRow_) > 1;
  if (far) staleRow_ = shownCurrentRow_;
  shownCurrentRow_ = row;
  if (showCurrentRow_) showCurrentRow_(row, far ? RowSelection::Also : RowSelection::Only);
}
