// Renders the adapter dialog with three sample adapters into the PNG file
// named by ZEFO_SCREENSHOT_DIALOG (tools/screenshot-dialog.sh); skipped
// otherwise.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QPushButton>

#include "app/NetAdapterForm.h"
#include "fakes/FakeDesktop.h"

// Opt-in screenshot: the dialog is built over a fake adapter list, shown, and grabbed into a PNG
// at the path given in the environment.
TEST(Screenshot, AdapterDialogAtStartUp) {
  const QString path = qEnvironmentVariable("ZEFO_SCREENSHOT_DIALOG");
  if (path.isEmpty()) GTEST_SKIP() << "set ZEFO_SCREENSHOT_DIALOG to a PNG path";
  FakeAdapterList adapters;
  // Five entries of three strings each, in the order the fake's adapter type declares its fields.
  adapters.adapters = {
      {QStringLiteral("LOOPBACK"), QStringLiteral("lo"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("ETHERNET"), QStringLiteral("enp3s0 (e1000e)"),
       QStringLiteral("192.168.10.2")},
      {QStringLiteral("ETHERNET"), QStringLiteral("enx00e04c680a1b (r8152)"),
       QStringLiteral("10.80.0.15")},
      {QStringLiteral("WIRELESS"), QStringLiteral("wlp2s0 (iwlwifi)"),
       QStringLiteral("172.20.1.7")},
      {QStringLiteral("ETHERNET"), QStringLiteral("enp4s0 (igb)"), QStringLiteral("169.254.12.40")},
  };
  TFormNetAdapter dialog(adapters, nullptr);
  // Made visible explicitly so that the grab includes the close button.
  dialog.ButtonCloseApp->setVisible(true);
  dialog.show();
  // grab() renders the shown widget into a pixmap, and save() takes the image format from the file
  // suffix. save() returns false on failure, such as an unwritable path, which fails the test.
  ASSERT_TRUE(dialog.grab().save(path));
}
