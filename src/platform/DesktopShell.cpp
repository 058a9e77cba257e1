/*
 * Opens the text with the desktop's default handler, parsed tolerantly as a URL.
 */
#include "platform/DesktopShell.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopShell::OpenUrl(const QString& url) {
  QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}
