// FakeFileDialog: a FileDialog that answers with a preset path (empty text
// means "cancelled") and remembers the filters it was shown with.
#pragma once

#include <QStringList>

#include "platform/FileDialog.h"

class FakeFileDialog : public FileDialog {
 public:
  QString answer;
  QStringList filters;
  QString ChooseFileToOpen(const QString& filter) override {
    filters << filter;
    return answer;
  }
};
