// UpdateRunView: the parts of the main window an update run reads and
// changes. The window implements it; tests record the calls. UI thread only.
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

  // Window state shared with the other handlers.
  virtual bool UpdateInProgress() const = 0;
  virtual void SetUpdateInProgress(bool inProgress) = 0;
  virtual int RunningJobCount() const = 0;
  virtual void SetRunningJobCount(int count) = 0;
  virtual QString SelectedAdapterAddress() const = 0;
  virtual QString FirmwarePath() const = 0;
};
