#include "devices/DeviceRowWriter.h"

#include "devices/DeviceTable.h"
#include "devices/UpdateState.h"

namespace {
const QString kResetOk = QStringLiteral("Reset OK");
}

void UpsertDeviceRow(DeviceTable& table, const TZefoInfo& r, FirmwareVersion releaseVersion) {
  table.DisableControls();
  if (table.Locate(DeviceColumn::MAC, r.MAC)) {
    table.Edit();
  } else {
    table.Append();
    // Numbered in the order devices are first written since the table was emptied.
    table.SetInteger(DeviceColumn::Nr, table.RecordCount() + 1);
  }
  table.SetText(DeviceColumn::Modell, r.Modell);
  table.SetText(DeviceColumn::SrNr, r.SrNr);
  table.SetText(DeviceColumn::MAC, r.MAC);
  table.SetText(DeviceColumn::IpAddress, r.IpAddress);
  table.SetText(DeviceColumn::BuildInfo, r.BuildInfo);
  table.SetText(DeviceColumn::FPGA, r.FPGA);
  table.SetText(DeviceColumn::FilterVersion, r.FilterVersion);
  table.SetText(DeviceColumn::Name, r.Name);
  table.SetText(DeviceColumn::SwFw, r.SwFw);
  table.SetText(DeviceColumn::SvFw, r.SvFw);
  table.SetText(DeviceColumn::AmpFw, r.AmpFw);
  table.SetInteger(DeviceColumn::Length, r.Length);
  table.SetInteger(DeviceColumn::Position, r.Position);

  // Queries run in the background, so a job's last report ("Done! Resetting,
  // please wait!", state 4) can land between the "Reset OK" of the device's
  // announcement and this answer. Such a row keeps its state: the device's
  // next announcement turns it into "Reset OK" instead of leaving it stuck.
  const int before = table.AsInteger(DeviceColumn::Update);
  const bool jobReportedMeanwhile = before >= UpdateInstalling;
  if (!jobReportedMeanwhile) {
    table.SetInteger(DeviceColumn::Update,
                     OlderThan(r.Version, releaseVersion) ? UpdateMarked : UpdateOff);
  }
  // A device just back from its update stays unmarked, even if still older.
  if (table.AsText(DeviceColumn::Progress) == kResetOk) {
    table.SetInteger(DeviceColumn::Update, UpdateOff);
  }
  table.First();  // stores the row; the grid's selection goes back to the top
  table.EnableControls();
}
