// The shown main window as the user meets it: where it opens and how wide,
// what its size grip resizes, and whether cut cell texts and the column
// headers can be read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include "app/MainForm.h"
#include "app/ScaledLayout.h"
#include "fakes/WindowServices.h"
#include "support/PumpUntil.h"

namespace {

using C = DeviceColumn;

class WindowDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>(fakes->Services());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  // Presses the left button at `at` (in `target`), moves by `by`, releases.
  static void Drag(QWidget* target, QPoint at, QPoint by) {
    const QPoint global = target->mapToGlobal(at);
    auto send = [&](QEvent::Type type, QPoint offset, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at + offset), QPointF(at + offset), QPointF(global + offset),
                        button, buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, by / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, by, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, by, Qt::LeftButton, Qt::NoButton);
  }

  // The tooltip a pause over the cell brings up; empty when none shows.
  QString ToolTipOver(int row, int column) {
    QToolTip::hideText();  // goes after a short delay
    PumpUntil([] { return !QToolTip::isVisible(); }, 5000);
    QWidget* viewport = form->Grid1->viewport();
    const QPoint at = form->Grid1->visualRect(form->Grid1->model()->index(row, column)).center();
    QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }

  std::unique_ptr<WindowServices> fakes = std::make_unique<WindowServices>();
  std::unique_ptr<TMainForm> form;
};

TEST_F(WindowDetailsTest, OpensCentredAndAsWideAsTheCompactViewFrameIncluded) {
  const QRect screen = form->screen()->availableGeometry();
  const QPoint offCentre = form->frameGeometry().center() - screen.center();
  EXPECT_LE(offCentre.manhattanLength(), 2)
      << "frame " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " on "
      << screen.width() << "x" << screen.height();
  const int frame = form->frameGeometry().width() - form->width();
  EXPECT_GT(frame, 0) << "the test needs a platform that draws a frame";

  const int views[] = {885, 1322, 885};  // start-up, then two logo double clicks
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) QTest::mouseDClick(form->Image1, Qt::LeftButton);
    EXPECT_EQ(form->frameGeometry().width(), views[i]);
    EXPECT_EQ(form->width(), views[i] - frame);
  }
}

TEST_F(WindowDetailsTest, SizeGripResizesTheWindowAndTheContentScalesWithIt) {
  const QSize before = form->size();
  const QPoint corner(form->width() - 3, form->height() - 3);
  QWidget* grip = form->childAt(corner);
  ASSERT_NE(grip, nullptr);
  // Smaller, so that no screen edge limits the drag.
  Drag(grip, grip->mapFrom(form.get(), corner), QPoint(-100, -50));

  EXPECT_EQ(form->width(), before.width() - 100);
  EXPECT_EQ(form->height(), before.height() - 50);
  ScaledLayout* layout = form->ScaledLayout1;
  EXPECT_EQ(layout->ReferenceSize().width(), 885);
  EXPECT_EQ(layout->ReferenceSize().height(), 543);
  // The content keeps its reference size and is drawn scaled.
  EXPECT_EQ(layout->Content()->width(), 885);
  EXPECT_EQ(layout->Content()->height(), 543);
  EXPECT_DOUBLE_EQ(layout->transform().m11(), layout->viewport()->width() / 885.0);
  EXPECT_DOUBLE_EQ(layout->transform().m22(), layout->viewport()->height() / 543.0);
  EXPECT_TRUE(form->ButtonSelectAll->isVisibleTo(form.get()));
}

TEST_F(WindowDetailsTest, CutCellTextIsReadInItsToolTip) {
  const QString error = QStringLiteral("ERROR! Upload failed: directory /update missing");
  DeviceTable& t = form->Devices();
  t.Append();
  t.SetInteger(C::Nr, 1);
  t.SetText(C::IpAddress, QStringLiteral("192.168.10.11"));
  t.SetText(C::MAC, QStringLiteral("00:1B:2C:3D:4E:01"));
  t.SetText(C::Progress, error);
  t.Post();
  form->RefreshGrid();
  ASSERT_LT(form->Grid1->fontMetrics().horizontalAdvance(error), form->Grid1->columnWidth(15) * 2);
  ASSERT_GT(form->Grid1->fontMetrics().horizontalAdvance(error), form->Grid1->columnWidth(15))
      << "the text must be cut for this test";

  EXPECT_EQ(ToolTipOver(0, 15).toStdString(), error.toStdString());
  EXPECT_EQ(ToolTipOver(0, 4).toStdString(), "") << "a text shown whole needs no tooltip";
  EXPECT_EQ(ToolTipOver(0, 0).toStdString(), "");

  form->Grid1->setColumnWidth(15, 400);  // widened by the user
  EXPECT_EQ(ToolTipOver(0, 15).toStdString(), "");
}

TEST_F(WindowDetailsTest, EveryHeaderFitsItsColumnInBothViews) {
  QHeaderView* header = form->Grid1->horizontalHeader();
  // The labels are painted with the font of the header's viewport, and bold
  // while a row is selected if the header highlights.
  QFont font = header->viewport()->font();
  font.setBold(header->highlightSections());
  const QFontMetrics metrics(font);
  for (const char* view : {"compact", "all columns"}) {
    SCOPED_TRACE(view);
    int shown = 0;
    for (int c = 0; c < header->count(); ++c) {
      if (header->isSectionHidden(c)) continue;
      ++shown;
      QStyleOptionHeader option;
      option.initFrom(header);
      option.orientation = Qt::Horizontal;
      option.rect = QRect(0, 0, header->sectionSize(c), header->height());
      option.text = form->Grid1->model()->headerData(c, Qt::Horizontal).toString();
      const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
      EXPECT_LE(metrics.horizontalAdvance(option.text), label.width())
          << option.text.toStdString() << " in " << header->sectionSize(c) << " px";
    }
    EXPECT_EQ(shown, view[0] == 'c' ? 11 : 16);
    QTest::mouseDClick(form->Image1, Qt::LeftButton);
  }
}

}  // namespace
