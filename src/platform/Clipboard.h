// Clipboard: the clipboard service. It may be missing on a system; callers
// test Available() first. UI thread only.
#pragma once

#include <QString>

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool Available() const = 0;
  virtual void SetText(const QString& text) = 0;
};
