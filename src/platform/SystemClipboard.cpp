/*
 * Copies text to the GUI clipboard; does nothing when no QGuiApplication or clipboard exists.
 */
#include "platform/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

bool SystemClipboard::Available() const {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
         QGuiApplication::clipboard() != nullptr;
}

void SystemClipboard::SetText(const QString& text) {
  if (Available()) QGuiApplication::clipboard()->setText(text);
}
