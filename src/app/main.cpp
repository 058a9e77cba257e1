// Program start: the real services, one main window, the event loop.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "app/MainForm.h"
#include "app/MessageBoxConfirmation.h"
#include "app/MessageBoxErrorDisplay.h"
#include "devices/ThreadPoolQueryRunner.h"
#include "platform/CurlHttpClient.h"
#include "platform/DesktopShell.h"
#include "platform/LocalFileSystem.h"
#include "platform/QtUdpSocket.h"
#include "platform/SystemAdapterList.h"
#include "platform/SystemClipboard.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZEFO Updater"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  LocalFileSystem fileSystem;
  SystemClipboard clipboard;
  DesktopShell shell;
  MessageBoxConfirmation confirmation;
  MessageBoxErrorDisplay errors;
  SystemAdapterList adapters;
  QtUdpSocket discoverySocket;
  ThreadPoolQueryRunner queries([](std::function<bool()> abortRequested) {
    auto client = std::make_unique<CurlHttpClient>();
    client->SetAbortCheck(std::move(abortRequested));
    return std::unique_ptr<HttpClient>(std::move(client));
  });

  try {
    TMainForm window({fileSystem, clipboard, shell, confirmation, errors, adapters, discoverySocket,
                      queries});
    if (window.TerminationRequested()) return 0;
    confirmation.SetParentWindow(&window);
    errors.SetParentWindow(&window);
    window.show();
    return app.exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QStringLiteral("ZEFO Updater"), QString::fromUtf8(error.what()));
    return 1;
  }
}
