#include "update/SendFtp.h"

#include <exception>

#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/PlatformError.h"

namespace {

// A few words for the row's progress column (80 characters in all). The
// adapters' messages are short and meant for the user; a silent device is
// named without its address, which the row shows already.
QString Reason(const PlatformError& error, bool upload) {
  switch (error.kind()) {
    case ErrorKind::Timeout:
      return QStringLiteral("no answer from device");
    case ErrorKind::Aborted:
      return QStringLiteral("stopped");
    default:
      break;
  }
  if (!error.message().isEmpty()) return error.message();
  switch (error.kind()) {
    case ErrorKind::Refused:
      return upload ? QStringLiteral("log-in refused") : QStringLiteral("request refused");
    case ErrorKind::Network:
      return QStringLiteral("connection failed");
    case ErrorKind::Io:
      return QStringLiteral("firmware file unreadable");
    default:
      return QStringLiteral("unexpected answer");
  }
}

PlatformError Unexpected(const std::exception& e) {
  return PlatformError(ErrorKind::Protocol, QString::fromLocal8Bit(e.what()));
}

}  // namespace

TSendFTP::TSendFTP(const QString& LocalHost, const QString& RemoteHost, const QString& RemotePath,
                   const QString& FirmwarePath, const SendFtpServices& services)
    : WorkerThread(services.gate),
      localHost_(LocalHost),
      remoteHost_(RemoteHost),
      httpPort_(services.httpPort),
      events_([this](const QString& text, int status) { Report(text, status); }) {
  // Even a job without a firmware file frees itself and names its device, so
  // that its end reaches the device's row.
  SetFreeOnTerminate(true);
  if (!services.fileSystem.FileExists(FirmwarePath)) return;
  firmwareFound_ = true;
  events_.Prepared();

  upload_.remoteHost = RemoteHost;
  upload_.port = services.ftpPort;
  upload_.localHost = LocalHost;
  upload_.remotePath = RemotePath;
  upload_.localFile = FirmwarePath;
  upload_.remoteFile = QStringLiteral("firmware.zefo");
  upload_.noResponseTimeoutMs = kFtpTimeoutMs;

  auto abortRequested = [this] { return Terminating(); };
  ftp_ = services.makeFtpClient(abortRequested);
  http_ = services.makeHttpClient(abortRequested);
}

TSendFTP::~TSendFTP() = default;

QString TSendFTP::InstallationUrl(const QString& remoteHost, quint16 port) {
  QString url = QStringLiteral("http://") + remoteHost;
  if (port != 80) url += QLatin1Char(':') + QString::number(port);
  return url + QStringLiteral("/cgi-bin/zefo_webservice.cgi?action=102");
}

void TSendFTP::Execute() {
  if (!firmwareFound_) {
    events_.Failed(QStringLiteral("ERROR! Firmware file not found"));
    return;
  }
  if (Upload() && !Terminating()) {
    events_.PrepareUpdate();
    if (Install()) events_.RequestCompleted();
  }
  // Closed here, on the job's thread: the FTP connection was kept open while
  // the installation ran, and its log-off must not hold up the UI thread,
  // where the job is freed.
  ftp_.reset();
  http_.reset();
}

bool TSendFTP::Upload() {
  try {
    ftp_->Upload(upload_, [this](int percent) { events_.UploadProgress(percent); });
    return true;
  } catch (const PlatformError& e) {
    FailBeforeInstalling(QStringLiteral("Upload"), e);
  } catch (const std::exception& e) {
    FailBeforeInstalling(QStringLiteral("Upload"), Unexpected(e));
  }
  return false;
}

bool TSendFTP::Install() {
  HttpClient::StreamEvents handlers;
  handlers.onPiece = [this](const QString& piece) { events_.InstallationText(piece); };
  handlers.onConnectionStatus = [this](const QString& text, const QString& description) {
    events_.ConnectionStatus(text, description);
  };
  try {
    http_->PostStreaming(InstallationUrl(remoteHost_, httpPort_), localHost_, kHttpTimeoutMs,
                         handlers);
    return true;
  } catch (const PlatformError& e) {
    FailBeforeInstalling(QStringLiteral("Installation request"), e);
  } catch (const std::exception& e) {
    FailBeforeInstalling(QStringLiteral("Installation request"), Unexpected(e));
  }
  return false;
}

void TSendFTP::FailBeforeInstalling(const QString& step, const PlatformError& error) {
  // Once the device has said "ubifs is ready" a broken request is the device
  // restarting: the row keeps the last text and the run's end marks it.
  if (events_.DeviceInstalling() || Terminating()) return;
  const bool upload = step == QLatin1String("Upload");
  events_.Failed(QStringLiteral("ERROR! ") + step + QStringLiteral(" failed: ") +
                 Reason(error, upload));
}

void TSendFTP::Report(const QString& infoText, int status) {
  try {
    // Returns false once the program is shutting down; the report is dropped.
    // No nested event processing here: the row repaints as soon as the UI
    // thread is back in its loop, and a nested loop would let a window close
    // or another job's end run inside this call.
    Synchronize([&] {
      if (OnTransferInfo) OnTransferInfo(remoteHost_, infoText, status);
    });
  } catch (const std::exception& e) {
    // A failing handler must not end the transfer that reported.
    qWarning("TSendFTP: report handler failed: %s", e.what());
  } catch (...) {
    qWarning("TSendFTP: report handler failed");
  }
}
