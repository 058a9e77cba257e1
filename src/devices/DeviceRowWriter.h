// UpsertDeviceRow: writes one queried device into its DeviceTable row, adding
// the row when the MAC is new, and marks it for update when its build is older
// than the release. UI thread only (it works the table's cursor).
#pragma once

#include "devices/FirmwareVersion.h"
#include "devices/ZefoInfo.h"

class DeviceTable;

// Leaves the table's first row (in the current order) as its current row.
void UpsertDeviceRow(DeviceTable& table, const TZefoInfo& r, FirmwareVersion releaseVersion);
