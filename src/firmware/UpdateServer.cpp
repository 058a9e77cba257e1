/*
 * Joins the build-time host into the update server's base address.
 */
#include "firmware/UpdateServer.h"

QString UpdateServerBaseUrl() {
  return QStringLiteral("http://") + QStringLiteral(ZEFO_UPDATE_SERVER_HOST) +
         QStringLiteral("/RX58-Remote-Updater/ZEFO_Firmware/");
}
