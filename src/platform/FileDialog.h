// FileDialog: the modal "open file" dialog. The window layer supplies the
// real one; tests inject the user's choice. UI thread only.
#pragma once

#include <QString>

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the dialog modally and returns the chosen file's full path, or
  // empty text when the user cancels. `filter` lists entries as
  // "Description|pattern", several joined by "|".
  virtual QString ChooseFileToOpen(const QString& filter) = 0;
};
