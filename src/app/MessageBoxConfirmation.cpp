/*
 * Asks a yes/no question in a blocking box; only a Yes answer returns true.
 */
#include "app/MessageBoxConfirmation.h"

#include <QMessageBox>

bool MessageBoxConfirmation::AskYesNo(const QString& text) {
  return QMessageBox::question(parent_, QStringLiteral("ZEFO Updater"), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
