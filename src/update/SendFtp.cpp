#include "update/SendFtp.h"

#include <exception>

#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/PlatformError.h"

namespace {

PlatformError Unexpected(const std::exception& e) {
  return PlatformError(ErrorKind::Protocol, QString::fromLocal8Bit(e.what()));
}

}  // namespace

TSendFTP::TSendFTP(const QString& LocalHost, const QString& RemoteHost, const QString& RemotePath,
                   const QString& FirmwarePath, const SendFtpServices& services)
    : localHost_(LocalHost),
      remoteHost_(RemoteHost),
      httpPort_(services.httpPort),
      events_([this](const QString& text, int status) { Report(text, status); }) {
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
  makeFtpClient_ = services.makeFtpClient;
  makeHttpClient_ = services.makeHttpClient;
}

TSendFTP::~TSendFTP() {
  // Execute uses the clients and the events: the thread ends before they go.
  Stop();
}

QString TSendFTP::InstallationUrl(const QString& remoteHost, quint16 port) {
  QString url = QStringLiteral("http://") + remoteHost;
  if (port != 80) url += QLatin1Char(':') + QString::number(port);
  return url + QStringLiteral("/cgi-bin/zefo_webservice.cgi?action=102");
}

void TSendFTP::Execute() {
  if (!firmwareFound_) {
    outcome_.result = JobOutcome::Result::FirmwareMissing;
    return;
  }
  if (Upload()) {
    if (StopRequested()) {
      outcome_.result = JobOutcome::Result::Stopped;
    } else {
      events_.PrepareUpdate();
      if (Install()) {
        events_.RequestCompleted();
        outcome_.result = JobOutcome::Result::Succeeded;
      }
    }
  }
  // Closed here, on the job's thread: the FTP connection was kept open while
  // the installation ran, and its log-off must not hold up the owner.
  ftp_.reset();
  http_.reset();
}

bool TSendFTP::Upload() {
  try {
    // A client that cannot be made fails this step like a broken transfer.
    ftp_ = makeFtpClient_([this] { return StopRequested(); });
    ftp_->Upload(upload_, [this](int percent) { events_.UploadProgress(percent); });
    return true;
  } catch (const PlatformError& e) {
    Fail(JobOutcome::Result::UploadFailed, e);
  } catch (const std::exception& e) {
    Fail(JobOutcome::Result::UploadFailed, Unexpected(e));
  }
  return false;
}

bool TSendFTP::Install() {
  HttpClient::StreamEvents handlers;
  handlers.onPiece = [this](const QString& piece) { events_.InstallationText(piece); };
  handlers.onConnection = [this](ConnectionEvent event, const QString& error) {
    events_.Connection(event, error);
  };
  try {
    http_ = makeHttpClient_([this] { return StopRequested(); });
    http_->PostStreaming(InstallationUrl(remoteHost_, httpPort_), localHost_, kHttpTimeoutMs,
                         handlers);
    return true;
  } catch (const PlatformError& e) {
    Fail(JobOutcome::Result::InstallationRequestFailed, e);
  } catch (const std::exception& e) {
    Fail(JobOutcome::Result::InstallationRequestFailed, Unexpected(e));
  }
  return false;
}

void TSendFTP::Fail(JobOutcome::Result step, const PlatformError& error) {
  if (StopRequested()) {
    outcome_.result = JobOutcome::Result::Stopped;
  } else if (events_.DeviceInstalling()) {
    // Once the device has said "ubifs is ready" a broken request is the
    // device restarting: the update went through.
    outcome_.result = JobOutcome::Result::Succeeded;
  } else {
    outcome_.result = step;
    outcome_.errorKind = error.kind();
    outcome_.errorMessage = error.message();
  }
}

void TSendFTP::Report(const QString& infoText, int status) {
  if (!OnTransferInfo) return;
  try {
    OnTransferInfo(remoteHost_, infoText, status);
  } catch (const std::exception& e) {
    // A failing handler must not end the transfer that reported.
    qWarning("TSendFTP: report handler failed: %s", e.what());
  }
}
