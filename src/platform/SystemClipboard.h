// SystemClipboard: Clipboard over the Qt GUI clipboard. UI thread only.
#pragma once

#include "platform/Clipboard.h"

class SystemClipboard : public Clipboard {
 public:
  bool Available() const override;
  void SetText(const QString& text) override;
};
