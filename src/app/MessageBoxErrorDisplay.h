// MessageBoxErrorDisplay: ErrorDisplay as a message box that never stacks:
// while one error box is open, further errors are not shown again. UI thread only.
#pragma once

#include "platform/ErrorDisplay.h"

class QWidget;

class MessageBoxErrorDisplay : public ErrorDisplay {
 public:
  void ShowError(const QString& message) override;
  void SetParentWindow(QWidget* parent) { parent_ = parent; }

 private:
  QWidget* parent_ = nullptr;
  bool showing_ = false;
};
