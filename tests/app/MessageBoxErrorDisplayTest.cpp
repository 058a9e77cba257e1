// MessageBoxErrorDisplay: no error is lost. Errors raised while a box is open
// wait and are shown together once it is closed; boxes never stack.
#include "app/MessageBoxErrorDisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

#include "support/PumpUntil.h"

namespace {

constexpr int kHangGuardMs = 5000;

QList<QMessageBox*> OpenBoxes() {
  QList<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible()) boxes << box;
  }
  return boxes;
}

// Plays the user: reads every box that opens and presses its OK. `whileOpen`
// runs once, with the first box still open.
class User {
 public:
  explicit User(std::function<void()> whileOpen) : whileOpen_(std::move(whileOpen)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(10);
  }
  QStringList read;  // each box's text, in the order they opened
  int mostOpen = 0;  // the most boxes open at one time

 private:
  void Look() {
    const QList<QMessageBox*> boxes = OpenBoxes();
    mostOpen = std::max(mostOpen, int(boxes.size()));
    if (boxes.isEmpty()) return;
    if (whileOpen_) std::exchange(whileOpen_, nullptr)();
    read << boxes.first()->text();
    boxes.first()->button(QMessageBox::Ok)->click();
  }
  std::function<void()> whileOpen_;
  QTimer timer_;
};

TEST(MessageBoxErrorDisplay, ErrorsRaisedWhileABoxIsOpenFollowInOneBox) {
  MessageBoxErrorDisplay display;
  User user([&] {
    display.ShowError(QStringLiteral("second"));
    display.ShowError(QStringLiteral("third"));
  });
  display.ShowError(QStringLiteral("first"));
  PumpUntil([&] { return user.read.size() >= 2 && OpenBoxes().isEmpty(); }, kHangGuardMs);

  ASSERT_EQ(user.read.size(), 2) << user.read.join(" | ").toStdString();
  EXPECT_EQ(user.read[0], QStringLiteral("first"));
  EXPECT_TRUE(user.read[1].contains(QStringLiteral("second")));
  EXPECT_TRUE(user.read[1].contains(QStringLiteral("third")));
  EXPECT_LT(user.read[1].indexOf(QStringLiteral("second")),
            user.read[1].indexOf(QStringLiteral("third")))
      << "in the order they were raised";
  EXPECT_EQ(user.mostOpen, 1) << "boxes never stack";

  // All read: the next error gets a box of its own at once.
  display.ShowError(QStringLiteral("fourth"));
  PumpUntil([&] { return user.read.size() >= 3; }, kHangGuardMs);
  ASSERT_EQ(user.read.size(), 3);
  EXPECT_EQ(user.read[2], QStringLiteral("fourth"));
}

}  // namespace
