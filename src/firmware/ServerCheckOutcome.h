// ServerCheckOutcome: what the window does when the update-server check has
// ended (ServerCheckFinished) and when the user picks a firmware file by hand
// (ButtonLoadFirmwareClick). A manual choice made before the check ended is
// kept: the check's outcome is still shown, but the file is not replaced.
// Discovery is started before the outcome's status text, which would
// otherwise be replaced at once by discovery's own.
//
// UI thread only. Owned by the window; borrows the view and the dialog.
#pragma once

#include <QString>

class FileDialog;
class FirmwareChoiceView;
struct ReleaseInfo;

class ServerCheckOutcome {
 public:
  static inline const QString kFirmwareFilter = QStringLiteral("ZEFO Update Files (*.zefo)|*.zefo");

  ServerCheckOutcome(FirmwareChoiceView& view, FileDialog& dialog);

  // The check's end: `release` is the window's ReleaseInfo after the
  // hand-over, `downloadDir` ends with the path separator.
  void ShowOutcome(const ReleaseInfo& release, const QString& downloadDir);
  // "Select Firmware Manually"; does nothing while an update run is active.
  void ChooseFirmwareManually(bool updateInProgress);

  bool ManualChoiceMade() const { return manualChoiceMade_; }

 private:
  // The status text, buttons and label of an outcome code.
  void ShowState(int state);

  FirmwareChoiceView& view_;
  FileDialog& dialog_;
  bool manualChoiceMade_ = false;
};
