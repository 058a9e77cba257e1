/*
 * Chooses the upload directory from the parsed build version via Below14.
 */
#include "update/RemoteDirectory.h"

#include "devices/FirmwareVersion.h"

QString RemoteDirectoryFor(const QString& buildInfo) {
  return Below14(ParseFirmwareVersion(buildInfo)) ? QStringLiteral("/update") : QString();
}
