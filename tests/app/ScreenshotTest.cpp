// Renders the main window with a few sample rows into the PNG file named by
// ZEFO_SCREENSHOT (tools/screenshot.sh); skipped otherwise.
#include <gtest/gtest.h>

#include <QPixmap>

#include "app/MainForm.h"
#include "fakes/WindowServices.h"

// Skips unless ZEFO_SCREENSHOT names a path. Otherwise it fills the window's device table with
// four sample rows, redraws the grid, shows the window and saves a grab of it; the test fails if
// the PNG cannot be written.
TEST(Screenshot, MainWindowInTheCompactView) {
  const QString path = qEnvironmentVariable("ZEFO_SCREENSHOT");
  if (path.isEmpty()) GTEST_SKIP() << "set ZEFO_SCREENSHOT to a PNG path";
  WindowServices fakes;
  TMainForm form(fakes.Services());
  struct Sample {
    const char *modell, *name, *ip, *mac, *serial, *build;
    int update, length, position;
    const char* progress;
  } samples[] = {
      {"ZEFO T4", "Stage left", "192.168.10.11", "00:1B:2C:3D:4E:01", "3012345", "1.3-2000", 1, 2,
       1, ""},
      {"ZEFO T4", "Stage right", "192.168.10.12", "00:1B:2C:3D:4E:02", "3012346", "1.3-2000", 1, 2,
       2, ""},
      {"ZEFO K 12", "Foyer", "192.168.10.13", "00:1B:2C:3D:4E:03", "8112001", "1.4-2105", 0, 1, 1,
       ""},
      {"ZEFO T8", "Bar", "192.168.10.14", "00:1B:2C:3D:4E:04", "8009876", "1.4-2105", 0, 1, 1,
       "Reset OK"},
  };
  // For each sample, Append opens a record, the setters fill its columns and Post commits it. Nr
  // counts up from 1.
  DeviceTable& t = form.Devices();
  int nr = 0;
  for (const Sample& s : samples) {
    t.Append();
    t.SetInteger(DeviceColumn::Nr, ++nr);
    t.SetText(DeviceColumn::Modell, QString::fromLatin1(s.modell));
    t.SetText(DeviceColumn::Name, QString::fromLatin1(s.name));
    t.SetText(DeviceColumn::IpAddress, QString::fromLatin1(s.ip));
    t.SetText(DeviceColumn::MAC, QString::fromLatin1(s.mac));
    t.SetText(DeviceColumn::SrNr, QString::fromLatin1(s.serial));
    t.SetText(DeviceColumn::BuildInfo, QString::fromLatin1(s.build));
    t.SetInteger(DeviceColumn::Update, s.update);
    t.SetInteger(DeviceColumn::Length, s.length);
    t.SetInteger(DeviceColumn::Position, s.position);
    t.SetText(DeviceColumn::Progress, QString::fromLatin1(s.progress));
    t.Post();
  }
  // Moves back to the first row before the grid is redrawn.
  t.First();
  form.RefreshGrid();
  form.SetStatusLine(QStringLiteral("Searching for devices in the network"));
  // The window is shown before the grab so that it is laid out.
  form.show();
  ASSERT_TRUE(form.grab().save(path));
}
