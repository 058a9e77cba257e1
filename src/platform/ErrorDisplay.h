// ErrorDisplay: the standard error display for an error that escapes an event
// handler. The window layer supplies a message box that never stacks; tests
// record the texts. UI thread only.
#pragma once

#include <QString>

class ErrorDisplay {
 public:
  virtual ~ErrorDisplay() = default;
  virtual void ShowError(const QString& message) = 0;
};
