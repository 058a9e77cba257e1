// TZefoInfo: one announced device's data, carried from its announcement
// through the information query into its table row. Each field bears the name
// of the DeviceTable column it fills. A plain value, made per announcement;
// any thread may hold its own copy.
#pragma once

#include <QString>
#include <QtGlobal>

#include "devices/FirmwareVersion.h"

struct TZefoInfo {
  QString Name;             // from the announcement
  QString IpAddress;        // the announcement's sender, dotted decimal
  QString Modell;           // derived from the serial number
  QString SrNr;             // "serial"
  QString MAC;              // from the announcement; the row's key
  QString AmpFw;            // "amp_firmware"
  QString SvFw;             // "sv_firmware"
  QString SwFw;             // "sw_firmware"
  QString FPGA;             // "fpga_firmware"
  QString FilterVersion;    // "filterversion"
  qint32 Length = 0;        // "system_length": devices in the device's system
  qint32 Position = 0;      // "system_pos" + 1: place in the system, from 1
  QString BuildInfo;        // "build_info"
  FirmwareVersion Version;  // parsed from BuildInfo
};
