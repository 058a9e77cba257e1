// Program start: the real services, one main window, the event loop.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "app/MainForm.h"
#include "app/MessageBoxConfirmation.h"
#include "app/MessageBoxErrorDisplay.h"
#include "app/QtFileDialog.h"
#include "devices/BatchQueryRunner.h"
#include "history/UpdateHistory.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/CurlPostBatch.h"
#include "platform/DesktopShell.h"
#include "platform/LocalFileSystem.h"
#include "platform/QtUdpSocket.h"
#include "platform/SystemAdapterList.h"
#include "platform/SystemClipboard.h"
#include "update/SendFtpJobStarter.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZEFO Updater"));
  QApplication::setApplicationVersion(QStringLiteral(ZEFO_PROGRAM_VERSION));
  // Lets the desktop match the window to the menu entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.zefo.updater"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  LocalFileSystem fileSystem;
  SystemClipboard clipboard;
  DesktopShell shell;
  MessageBoxConfirmation confirmation;
  MessageBoxErrorDisplay errors;
  SystemAdapterList adapters;
  QtUdpSocket discoverySocket;
  QtFileDialog fileDialog;
  const auto makeHttpClient = &CurlHttpClient::Create;
  const auto makeFtpClient = &CurlFtpClient::Create;
  BatchQueryRunner queries(std::make_unique<CurlPostBatch>(BatchQueryRunner::kMaxParallelQueries));
  // Every update run and its results, kept in the user's data folder.
  UpdateHistory history(UpdateHistory::FileIn(fileSystem.RoamingAppDataFolder()));
  history.Open();
  const UpdateRun::JobStarter startJob =
      SendFtpJobStarter(SendFtpServices{fileSystem, makeFtpClient, makeHttpClient});

  try {
    TMainForm window(MainFormServices{.fileSystem = fileSystem,
                                      .clipboard = clipboard,
                                      .shell = shell,
                                      .confirmation = confirmation,
                                      .errors = errors,
                                      .adapters = adapters,
                                      .discoverySocket = discoverySocket,
                                      .queries = queries,
                                      .fileDialog = fileDialog,
                                      .makeHttpClient = makeHttpClient,
                                      .startJob = startJob,
                                      .history = &history});
    if (window.TerminationRequested()) return 0;
    confirmation.SetParentWindow(&window);
    errors.SetParentWindow(&window);
    fileDialog.SetParentWindow(&window);
    window.show();
    // A history that cannot be used is said once; the updates go on.
    if (const auto problem = history.TakeProblem()) errors.ShowError(*problem);
    // The window joins its threads when it closes (or is destroyed here):
    // the update-server check and every update job.
    return app.exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QStringLiteral("ZEFO Updater"), QString::fromUtf8(error.what()));
    return 1;
  }
}
