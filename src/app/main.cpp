// Program start: the real services, one main window, the event loop.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "app/MainForm.h"
#include "app/MessageBoxConfirmation.h"
#include "app/MessageBoxErrorDisplay.h"
#include "app/QtFileDialog.h"
#include "devices/ThreadPoolQueryRunner.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/DesktopShell.h"
#include "platform/LocalFileSystem.h"
#include "platform/QtUdpSocket.h"
#include "platform/SystemAdapterList.h"
#include "platform/SystemClipboard.h"
#include "platform/UiThreadGate.h"
#include "update/SendFtpJobStarter.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZEFO Updater"));
  // Lets the desktop match the window to the menu entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.zefo.updater"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  // Declared first so it outlives the window and every other service: worker
  // threads reach the window only through it, and it is closed as soon as
  // the event loop ends.
  UiThreadGate gate;
  LocalFileSystem fileSystem;
  SystemClipboard clipboard;
  DesktopShell shell;
  MessageBoxConfirmation confirmation;
  MessageBoxErrorDisplay errors;
  SystemAdapterList adapters;
  QtUdpSocket discoverySocket;
  QtFileDialog fileDialog;
  auto makeHttpClient = [](std::function<bool()> abortRequested) {
    auto client = std::make_unique<CurlHttpClient>();
    client->SetAbortCheck(std::move(abortRequested));
    return std::unique_ptr<HttpClient>(std::move(client));
  };
  auto makeFtpClient = [](std::function<bool()> abortRequested) {
    auto client = std::make_unique<CurlFtpClient>();
    client->SetAbortCheck(std::move(abortRequested));
    return std::unique_ptr<FtpClient>(std::move(client));
  };
  ThreadPoolQueryRunner queries(makeHttpClient);
  const UpdateRun::JobStarter startJob =
      SendFtpJobStarter(SendFtpServices{gate, fileSystem, makeFtpClient, makeHttpClient});

  try {
    TMainForm window(MainFormServices{.fileSystem = fileSystem,
                                      .clipboard = clipboard,
                                      .shell = shell,
                                      .confirmation = confirmation,
                                      .errors = errors,
                                      .adapters = adapters,
                                      .discoverySocket = discoverySocket,
                                      .queries = queries,
                                      .gate = gate,
                                      .fileDialog = fileDialog,
                                      .makeHttpClient = makeHttpClient,
                                      .startJob = startJob});
    if (window.TerminationRequested()) return 0;
    confirmation.SetParentWindow(&window);
    errors.SetParentWindow(&window);
    fileDialog.SetParentWindow(&window);
    window.show();
    const int rc = app.exec();
    // From here on no worker reaches the window; give running ones a moment
    // to leave their transfers (they watch the gate) before the window goes.
    gate.Close();
    gate.WaitForWorkers(2000);
    return rc;
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QStringLiteral("ZEFO Updater"), QString::fromUtf8(error.what()));
    return 1;
  }
}
