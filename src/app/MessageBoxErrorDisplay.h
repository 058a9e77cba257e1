// MessageBoxErrorDisplay: ErrorDisplay as a message box that never stacks and
// never loses an error: errors raised while a box is open wait and are shown
// together in the next box once it is closed. ShowError returns at once; the
// box does not run an event loop of its own.
//
// UI thread only. The open box is a child of the parent window when there is
// one; destroying this object closes the box.
#pragma once

#include <QPointer>
#include <QStringList>

#include "platform/ErrorDisplay.h"

class QMessageBox;
class QWidget;

class MessageBoxErrorDisplay : public ErrorDisplay {
 public:
  MessageBoxErrorDisplay() = default;
  ~MessageBoxErrorDisplay() override;
  MessageBoxErrorDisplay(const MessageBoxErrorDisplay&) = delete;
  MessageBoxErrorDisplay& operator=(const MessageBoxErrorDisplay&) = delete;

  void ShowError(const QString& message) override;
  void SetParentWindow(QWidget* parent) { parent_ = parent; }

 private:
  void ShowWaiting();

  QWidget* parent_ = nullptr;
  QPointer<QMessageBox> box_;  // the open box, if any
  QStringList waiting_;        // raised since the open box was shown
};
