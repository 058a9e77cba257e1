// UpdateRunView: the parts of the main window an update run shows itself in
// and reads its settings from. The window implements it; tests record the
// calls. UI thread only. The run's own state lives in UpdateRun.
#pragma once

#include <QString>

class UpdateRunView {
 public:
  virtual ~UpdateRunView() = default;

  // Replaces the whole status line.
  virtual void SetStatusLine(const QString& text) = 0;
  // Shows or hides "Select All", "Start Update" and "Refresh", in that order.
  virtual void SetRunButtonsVisible(bool visible) = 0;
  // The select button reads "Select All" and its next press marks every row.
  virtual void ResetSelectAll() = 0;

  // Settings a run starts with.
  virtual QString SelectedAdapterAddress() const = 0;
  virtual QString FirmwarePath() const = 0;
  // The version the firmware file brings, when known (the server's release);
  // empty for a file chosen by hand.
  virtual QString TargetVersion() const = 0;
};
