/*
 * Decides, per grid cell, whether hovering shows the full text: helpEvent asks TextIsCut, which
 * compares the text's pixel width with the room the style leaves for it.
 */
#include "app/CutTextDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

bool CutTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  // Cells with no text fall back to the default tooltip handling.
  if (item.text.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
  if (TextIsCut(item)) {
    QToolTip::showText(event->globalPos(), item.text, view->viewport(), option.rect);
  } else {
    // Returning true after hiding keeps the base class from showing any tooltip for a text that
    // fits.
    QToolTip::hideText();
  }
  return true;
}

bool CutTextDelegate::TextIsCut(const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
  // The styles draw the text inside this margin on either side.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  // For example, with a room 100 px wide and a margin of 3, any text wider than 94 px counts as
  // cut.
  return option.fontMetrics.horizontalAdvance(option.text) > room.width() - 2 * margin;
}
