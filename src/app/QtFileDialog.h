// QtFileDialog: FileDialog over Qt's modal open-file dialog. UI thread only;
// borrows its parent window.
#pragma once

#include "platform/FileDialog.h"

class QWidget;

class QtFileDialog : public FileDialog {
 public:
  explicit QtFileDialog(QWidget* parent = nullptr) : parent_(parent) {}
  // The window the dialog is centred on and modal to (set once it exists).
  void SetParentWindow(QWidget* parent) { parent_ = parent; }
  QString ChooseFileToOpen(const QString& filter) override;

  // "Description|pattern|..." in Qt's form "Description (pattern);;...".
  static QString ToQtFilter(const QString& filter);

 private:
  QWidget* parent_;
};
