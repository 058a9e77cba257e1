// DesktopShell: Shell over QDesktopServices. UI thread only.
#pragma once

#include "platform/Shell.h"

class DesktopShell : public Shell {
 public:
  void OpenUrl(const QString& url) override;
};
