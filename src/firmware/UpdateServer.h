// The update server's address: fixed at build time (the host is a CMake
// setting), never read from a configuration at run time.
#pragma once

#include <QString>

// "http://" + host + "/RX58-Remote-Updater/ZEFO_Firmware/", ending with "/".
QString UpdateServerBaseUrl();
