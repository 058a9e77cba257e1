// ServerCheckView: the three things the update-server check changes in the
// main window. The window implements it; tests record the calls. Called on
// the UI thread only (the check posts its values through a UiMailbox), and
// never once the window is closed.
#pragma once

#include <QString>

#include "firmware/ReleaseInfo.h"

class ServerCheckView {
 public:
  virtual ~ServerCheckView() = default;

  // Replaces the whole status line.
  virtual void ShowStatus(const QString& text) = 0;
  // Shows the progress bar (range 0 to 100) with this value.
  virtual void ShowProgress(int percent) = 0;
  // The window's ReleaseInfo := a copy of `release`, all fields.
  virtual void HandOverReleaseInfo(const ReleaseInfo& release) = 0;
};
