// FirmwareChoiceView: what the end of the update-server check and the manual
// firmware choice change in the main window. The window implements it by
// setting its controls and fields; tests record the calls. UI thread only.
#pragma once

#include <QString>

class FirmwareChoiceView {
 public:
  virtual ~FirmwareChoiceView() = default;

  virtual void HideProgress() = 0;
  // LabelAktFileName.
  virtual void SetFileLabel(const QString& text) = 0;
  // The firmware file an update run sends.
  virtual void SetFirmwarePath(const QString& path) = 0;
  // Replaces the whole status line.
  virtual void SetStatusLine(const QString& text) = 0;
  // Shows "Start Update" and "Refresh" (never hides them).
  virtual void ShowUpdateButtons() = 0;
  virtual void StartDiscovery() = 0;
};
