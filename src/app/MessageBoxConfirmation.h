// MessageBoxConfirmation: Confirmation as a blocking question box with "Yes"
// and "No". UI thread only.
#pragma once

#include "platform/Confirmation.h"

class QWidget;

class MessageBoxConfirmation : public Confirmation {
 public:
  bool AskYesNo(const QString& text) override;
  // The window the box is centred on; may be null.
  void SetParentWindow(QWidget* parent) { parent_ = parent; }

 private:
  QWidget* parent_ = nullptr;
};
