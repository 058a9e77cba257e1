// CutTextDelegate: the grid's cell delegate. A cell whose text does not fit
// its column (drawn cut) shows the whole text as its tooltip; a cell shown
// whole shows none. Cells without text keep the default tooltip.
// UI thread only; owned by the view it is set on.
#pragma once

#include <QStyledItemDelegate>

class CutTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // True when the option's text is wider than the room the style gives it.
  static bool TextIsCut(const QStyleOptionViewItem& option);
};
