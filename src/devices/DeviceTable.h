// DeviceTable: the in-memory table of discovered devices, one row per MAC
// text, always kept in the order of its sort key. It offers the cursor
// operations the window's handlers work with (First/Next/Eof, Locate, Edit,
// Append, Post) and read access by position for the grid model.
//
// UI thread only; it takes no lock. The table owns its rows. Observers are
// not owned and must outlive the table or unregister themselves.
#pragma once

#include <QString>
#include <QVector>
#include <functional>

#include "devices/UpdateState.h"

enum class DeviceColumn {
  Index,
  Update,
  Modell,
  Name,
  IpAddress,
  SrNr,
  BuildInfo,
  FilterVersion,
  SwFw,
  SvFw,
  AmpFw,
  Length,
  MAC,
  FPGA,
  Position,
  Progress,
  Nr,
};
constexpr int kDeviceColumnCount = 17;

class DeviceTable {
 public:
  // Name ("MAC"), integer or text, and for text its size in characters.
  struct ColumnInfo {
    const char* name;
    bool isInteger;
    int size;
  };
  static const ColumnInfo& Column(DeviceColumn column);
  // The column of that exact name; false when none has it.
  static bool ColumnByName(const QString& name, DeviceColumn* column);

  DeviceTable();

  // Cursor walk in the current order.
  void First();
  void Next();
  bool Eof() const { return eof_; }
  // Makes the first row whose column equals `text` (exact, with case) the
  // current row. Leaves the cursor where it was when none matches.
  bool Locate(DeviceColumn column, const QString& text);

  // Editing. Edit on an empty table starts a new row, like Append.
  void Edit();
  void Append();
  void Post();
  bool HasOpenRow() const { return state_ != State::Browse; }

  // Column access of the open row, else of the current row. Reading with no
  // current row gives empty text / 0; writing with no open row does nothing.
  QString AsText(DeviceColumn column) const;
  int AsInteger(DeviceColumn column) const;
  void SetText(DeviceColumn column, const QString& text);
  void SetInteger(DeviceColumn column, int value);

  int RecordCount() const { return rows_.size(); }
  void EmptyDataSet();

  // "Name" or "Name:D"; an unknown name keeps the current order.
  QString IndexFieldNames() const { return sortKey_; }
  void SetIndexFieldNames(const QString& key);

  // Suspends change notifications; they resume (once) when the last
  // EnableControls balances the first DisableControls.
  void DisableControls();
  void EnableControls();

  // Read access for the grid: stored rows by position in the current order.
  int CurrentRow() const { return current_; }
  // Makes the stored row at that position the current row (a grid click).
  void SetCurrentRow(int row);
  QString TextAt(int row, DeviceColumn column) const;
  int IntegerAt(int row, DeviceColumn column) const;

  // Called after the rows or the current row changed, unless controls are disabled.
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // What a view must redraw since the last TakeWrites: everything when rows
  // were added, removed or moved (`rows`); else the rows firstRow..lastRow
  // in the columns of `columns` (bit 1 << DeviceColumn), written in place.
  // A running job rewrites two columns of its row; a view that redraws only
  // those stays cheap.
  struct Writes {
    bool rows = false;
    int firstRow = -1;
    int lastRow = -1;
    quint32 columns = 0;
  };
  Writes TakeWrites();

 private:
  struct Row {
    QString text[kDeviceColumnCount];
    int number[kDeviceColumnCount] = {};
  };
  enum class State { Browse, Edit, Insert };

  static void Store(Row& row, DeviceColumn column, const QString& text);
  void LeaveOpenRow();  // stores a changed open row, drops an unchanged one
  void Sort();
  // Moves the row at `at`, just stored, to its place in the order; its new place.
  int Place(int at);
  bool Less(const Row& a, const Row& b) const;
  void Changed();
  void NoteWrite(int row, const Row& before);

  QVector<Row> rows_;
  Row buffer_;
  State state_ = State::Browse;
  bool modified_ = false;
  int current_ = -1;
  bool eof_ = true;
  int nextIndex_ = 1;
  QString sortKey_ = QStringLiteral("Nr");
  DeviceColumn sortColumn_ = DeviceColumn::Nr;
  bool descending_ = false;
  int disableCount_ = 0;
  bool pendingChange_ = false;
  std::function<void()> listener_;
  Writes writes_;
};
