// The model name a device's serial number stands for, by its first two
// characters. A pure function; any thread.
#pragma once

#include <QString>

// "ZEFO T4" for "30...", ... , "Unknown" for any other start or a serial
// number shorter than two characters.
QString ModelNameForSerial(const QString& serial);
