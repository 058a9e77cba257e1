/*
 * Keeps the device rows in a vector that stays sorted by the current key, with ties broken by the
 * Index each row gets when first stored, and offers a one-row cursor over it. Edits go through a
 * buffer: Edit copies the current row, Append starts an empty one, the setters write only into the
 * buffer, and Post stores it and moves just that row to its sorted place. Moving the cursor first
 * stores a changed open row and drops an unchanged one. Changes to rows or cursor call the
 * listener unless DisableControls holds it back, and TakeWrites hands the accumulated redraw span
 * to a view.
 */
#include "devices/DeviceTable.h"

#include <algorithm>
#include <utility>

namespace {

// Indexed by the DeviceColumn value, so entries must follow the enum's order; a text column's size
// is the most characters Store keeps, so "Progress" is cut to 80.
constexpr DeviceTable::ColumnInfo kColumns[kDeviceColumnCount] = {
    {"Index", true, 0},       {"Update", true, 0},
    {"Modell", false, 40},    {"Name", false, 40},
    {"IpAddress", false, 20}, {"SrNr", false, 20},
    {"BuildInfo", false, 40}, {"FilterVersion", false, 40},
    {"SwFw", false, 40},      {"SvFw", false, 40},
    {"AmpFw", false, 40},     {"Length", true, 0},
    {"MAC", false, 20},       {"FPGA", false, 20},
    {"Position", true, 0},    {"Progress", false, 80},
    {"Nr", true, 0},
};

int At(DeviceColumn column) {
  return static_cast<int>(column);
}

// Decimal value of a text written into an integer column: an optional sign and
// the leading digits; anything else counts 0.
int DecimalValue(const QString& text) {
  // Trimmed first, so " 42" gives 42; "12ab" gives 12, and "-" or "" gives 0.
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
    negative = t[i] == QLatin1Char('-');
    ++i;
  }
  qint64 value = 0;
  for (; i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i) {
    value = value * 10 + (t[i].unicode() - '0');
    // Clamped before the sign is applied, so "-99999999999" gives -2147483647, never the lowest
    // int.
    if (value > 0x7fffffff) value = 0x7fffffff;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

const DeviceTable::ColumnInfo& DeviceTable::Column(DeviceColumn column) {
  return kColumns[At(column)];
}

bool DeviceTable::ColumnByName(const QString& name, DeviceColumn* column) {
  for (int i = 0; i < kDeviceColumnCount; ++i) {
    // Exact, case-sensitive match against the table, scanned in order.
    if (name == QLatin1String(kColumns[i].name)) {
      *column = static_cast<DeviceColumn>(i);
      return true;
    }
  }
  return false;
}

DeviceTable::DeviceTable() = default;

void DeviceTable::First() {
  LeaveOpenRow();
  current_ = rows_.isEmpty() ? -1 : 0;
  // On an empty table the cursor is -1 and Eof holds at once.
  eof_ = rows_.isEmpty();
  Changed();
}

void DeviceTable::Next() {
  LeaveOpenRow();
  if (current_ + 1 < rows_.size()) {
    ++current_;
    eof_ = false;
  } else {
    // Past the last row only eof_ is set; current_ stays on that row, so reads still see it.
    eof_ = true;
  }
  Changed();
}

bool DeviceTable::Locate(DeviceColumn column, const QString& text) {
  LeaveOpenRow();
  const int c = At(column);
  for (int i = 0; i < rows_.size(); ++i) {
    // An integer column is compared by its decimal text, so "007" never matches a stored 7.
    const bool match = kColumns[c].isInteger ? QString::number(rows_[i].number[c]) == text
                                             : rows_[i].text[c] == text;
    if (match) {
      current_ = i;
      eof_ = false;
      Changed();
      return true;
    }
  }
  return false;
}

void DeviceTable::Edit() {
  if (state_ != State::Browse) return;
  // No current row means an empty table, so Edit falls back to starting a new row.
  if (current_ < 0) {
    Append();
    return;
  }
  buffer_ = rows_[current_];
  state_ = State::Edit;
  modified_ = false;
}

void DeviceTable::Append() {
  LeaveOpenRow();
  buffer_ = Row{};
  state_ = State::Insert;
  modified_ = false;
}

void DeviceTable::Post() {
  if (state_ == State::Browse) return;
  if (state_ == State::Insert) {
    // nextIndex_ is never reset, not even by EmptyDataSet, so Index values stay unique and
    // increasing and keep tie order stable.
    buffer_.number[At(DeviceColumn::Index)] = nextIndex_++;
    rows_.append(buffer_);
    current_ = Place(rows_.size() - 1);
    writes_.rows = true;
  } else {
    const Row before = std::exchange(rows_[current_], buffer_);
    const int at = current_;
    current_ = Place(at);
    // A moved row invalidates positions, so the whole table is marked; a row that stays only notes
    // its changed columns.
    if (current_ != at)
      writes_.rows = true;
    else
      NoteWrite(at, before);
  }
  state_ = State::Browse;
  modified_ = false;
  eof_ = false;
  Changed();
}

void DeviceTable::LeaveOpenRow() {
  if (state_ == State::Browse) return;
  // An Edit or Append with no setter call leaves the rows exactly as they were; only a modified
  // buffer is posted.
  if (modified_) {
    Post();
  } else {
    state_ = State::Browse;
  }
}

QString DeviceTable::AsText(DeviceColumn column) const {
  // While a row is open, reads come from the buffer, so a value just set reads back before Post.
  const Row* row = state_ != State::Browse ? &buffer_ : current_ >= 0 ? &rows_[current_] : nullptr;
  if (!row) return {};
  const int c = At(column);
  return kColumns[c].isInteger ? QString::number(row->number[c]) : row->text[c];
}

int DeviceTable::AsInteger(DeviceColumn column) const {
  const Row* row = state_ != State::Browse ? &buffer_ : current_ >= 0 ? &rows_[current_] : nullptr;
  if (!row) return 0;
  const int c = At(column);
  // A text column read as an integer goes through DecimalValue, e.g. "40" gives 40.
  return kColumns[c].isInteger ? row->number[c] : DecimalValue(row->text[c]);
}

void DeviceTable::Store(Row& row, DeviceColumn column, const QString& text) {
  const int c = At(column);
  if (kColumns[c].isInteger) {
    row.number[c] = DecimalValue(text);
    return;
  }
  // Single-byte text: characters outside Latin-1 become '?', the text ends at
  // its first zero character and is cut to the column's size.
  QString stored = QString::fromLatin1(text.toLatin1());
  const qsizetype zero = stored.indexOf(QChar(0));
  if (zero >= 0) stored.truncate(zero);
  row.text[c] = stored.left(kColumns[c].size);
}

void DeviceTable::SetText(DeviceColumn column, const QString& text) {
  if (state_ == State::Browse) return;
  Store(buffer_, column, text);
  modified_ = true;
}

void DeviceTable::SetInteger(DeviceColumn column, int value) {
  if (state_ == State::Browse) return;
  const int c = At(column);
  if (kColumns[c].isInteger) {
    buffer_.number[c] = value;
  } else {
    // A number written into a text column is stored as its decimal text.
    Store(buffer_, column, QString::number(value));
  }
  modified_ = true;
}

// Neither the sort key nor nextIndex_ is reset, so new rows keep sorting after earlier ones in
// ties.
void DeviceTable::EmptyDataSet() {
  writes_.rows = true;
  state_ = State::Browse;
  modified_ = false;
  rows_.clear();
  current_ = -1;
  eof_ = true;
  Changed();
}

void DeviceTable::SetIndexFieldNames(const QString& key) {
  QString name = key;
  bool descending = false;
  if (name.endsWith(QLatin1String(":D"))) {
    name.chop(2);
    descending = true;
  }
  DeviceColumn column;
  // An unknown name returns before LeaveOpenRow, so an open row stays open and the order is
  // unchanged.
  if (!ColumnByName(name, &column)) return;
  LeaveOpenRow();
  sortKey_ = key;
  sortColumn_ = column;
  descending_ = descending;
  // The current row is found again by its Index after sorting; -1 never matches because indices
  // start at 1.
  const int index = current_ >= 0 ? rows_[current_].number[At(DeviceColumn::Index)] : -1;
  Sort();
  writes_.rows = true;
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].number[At(DeviceColumn::Index)] == index) current_ = i;
  }
  Changed();
}

bool DeviceTable::Less(const Row& a, const Row& b) const {
  const int c = At(sortColumn_);
  int order;
  if (kColumns[c].isInteger) {
    order = a.number[c] < b.number[c] ? -1 : a.number[c] > b.number[c] ? 1 : 0;
  } else {
    // Compares UTF-16 code units with case, so "Z" sorts before "a".
    order = QString::compare(a.text[c], b.text[c], Qt::CaseSensitive);
  }
  // Only the key is reversed; ties still go by ascending Index.
  if (descending_) order = -order;
  if (order != 0) return order < 0;
  // Equal keys keep the order in which the rows were added.
  return a.number[At(DeviceColumn::Index)] < b.number[At(DeviceColumn::Index)];
}

void DeviceTable::NoteWrite(int row, const Row& before) {
  const Row& after = rows_[row];
  quint32 columns = 0;
  for (int c = 0; c < kDeviceColumnCount; ++c)
    if (before.number[c] != after.number[c] || before.text[c] != after.text[c]) columns |= 1u << c;
  if (!columns) return;
  writes_.columns |= columns;
  // The span covers every row between, e.g. writes to rows 5 and then 2 give 2..5.
  writes_.firstRow = writes_.firstRow < 0 ? row : std::min(writes_.firstRow, row);
  writes_.lastRow = std::max(writes_.lastRow, row);
}

DeviceTable::Writes DeviceTable::TakeWrites() {
  return std::exchange(writes_, Writes{});
}

int DeviceTable::Place(int at) {
  // Every other row is in order (the order is total: ties go by Index), so
  // only this one may have to move. A report of a running job lands here for
  // every percent; sorting the whole table each time would cost the UI thread
  // far more.
  const bool afterPrevious = at == 0 || Less(rows_[at - 1], rows_[at]);
  const bool beforeNext = at == rows_.size() - 1 || Less(rows_[at], rows_[at + 1]);
  if (afterPrevious && beforeNext) return at;
  Row row = rows_.takeAt(at);
  // The other rows are still sorted, so lower_bound with the same Less finds the row's place in
  // logarithmic time.
  const auto to = std::lower_bound(rows_.begin(), rows_.end(), row,
                                   [this](const Row& a, const Row& b) { return Less(a, b); });
  const auto placed = rows_.insert(to, std::move(row));
  return static_cast<int>(placed - rows_.begin());
}

void DeviceTable::Sort() {
  std::sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) { return Less(a, b); });
}

void DeviceTable::DisableControls() {
  ++disableCount_;
}

void DeviceTable::EnableControls() {
  // A surplus EnableControls at zero is ignored; the single held-back notification fires only when
  // the count returns to zero.
  if (disableCount_ > 0 && --disableCount_ == 0 && pendingChange_) Changed();
}

void DeviceTable::Changed() {
  if (disableCount_ > 0) {
    pendingChange_ = true;
    return;
  }
  pendingChange_ = false;
  if (listener_) listener_();
}

void DeviceTable::SetCurrentRow(int row) {
  LeaveOpenRow();
  // Out-of-range positions are ignored after the open row has been stored, so the cursor stays
  // where it was.
  if (row < 0 || row >= rows_.size()) return;
  current_ = row;
  eof_ = false;
  Changed();
}

QString DeviceTable::TextAt(int row, DeviceColumn column) const {
  if (row < 0 || row >= rows_.size()) return {};
  const int c = At(column);
  return kColumns[c].isInteger ? QString::number(rows_[row].number[c]) : rows_[row].text[c];
}

int DeviceTable::IntegerAt(int row, DeviceColumn column) const {
  // Reads the number array directly, so a text column gives 0 here, unlike AsInteger.
  if (row < 0 || row >= rows_.size()) return 0;
  return rows_[row].number[At(column)];
}
