// MainFormServices: everything the main window uses from the platform, handed
// in by main() (real adapters) or by a test (fakes). Not owned by the window;
// every service must outlive it.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "firmware/UpdateServer.h"
#include "update/RestartVerification.h"
#include "update/UpdateRun.h"

class AdapterList;
class DeviceQueryRunner;
class FileDialog;
class HttpClient;
class UdpSocket;
class Clipboard;
class Confirmation;
class ErrorDisplay;
class FileSystem;
class Shell;
class UpdateHistory;

struct MainFormServices {
  FileSystem& fileSystem;
  Clipboard& clipboard;
  Shell& shell;
  Confirmation& confirmation;
  ErrorDisplay& errors;
  AdapterList& adapters;
  UdpSocket& discoverySocket;  // `MCast`
  DeviceQueryRunner& queries;  // device information queries off the UI thread
  // Where discovery probes go: the limited broadcast in the product; a test
  // on loopback injects its own address.
  QString probeDestination = QStringLiteral("255.255.255.255");
  FileDialog& fileDialog;
  // HTTP clients for the update-server check; the client polls the check's
  // abort function during a transfer.
  std::function<std::unique_ptr<HttpClient>(std::function<bool()>)> makeHttpClient;
  QString updateServerBaseUrl = UpdateServerBaseUrl();
  // Starts one device update job (TSendFTP in the program) with the run's
  // report and end handlers attached; the run owns and joins it.
  UpdateRun::JobStarter startJob;
  // Runs the adapter dialog and returns its modal result; empty: the real
  // TFormNetAdapter (tests script the user's answer here).
  std::function<int(bool showCloseApp, QString* address, QString* description)> runAdapterDialog =
      nullptr;
  // The update history, opened; none: runs are verified but not recorded.
  UpdateHistory* history = nullptr;
  // How long after its job's end a device has to show the target version.
  qint64 verificationDeadlineMs = RestartVerification::kDeadlineMs;
  // Asks where to save an export of the history window; empty: the real
  // file dialog (tests answer here).
  std::function<QString(const QString& suggestedName, const QString& filter)> chooseSaveFile =
      nullptr;
};
