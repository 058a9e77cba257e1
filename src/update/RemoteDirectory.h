// The device's FTP directory for the firmware upload, chosen by its build.
#pragma once

#include <QString>

// "/update" for a build below 1.4 (an empty build included), else "" (the
// FTP log-in directory).
QString RemoteDirectoryFor(const QString& buildInfo);
