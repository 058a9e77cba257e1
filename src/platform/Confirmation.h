// Confirmation: a blocking question with "Yes" and "No" buttons. The window
// layer supplies the real message box; tests inject their answer. UI thread only.
#pragma once

#include <QString>

class Confirmation {
 public:
  virtual ~Confirmation() = default;
  // True when the user answered "Yes".
  virtual bool AskYesNo(const QString& text) = 0;
};
