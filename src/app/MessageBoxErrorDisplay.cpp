#include "app/MessageBoxErrorDisplay.h"

#include <QMessageBox>

void MessageBoxErrorDisplay::ShowError(const QString& message) {
  if (showing_) return;
  showing_ = true;
  QMessageBox::critical(parent_, QStringLiteral("ZEFO Updater"), message);
  showing_ = false;
}
