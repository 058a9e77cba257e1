// TSendFTP: the update job of one device. It uploads the firmware file by FTP
// as "firmware.zefo", asks the device to install it with an HTTP POST and
// follows the device's streamed answer until the device restarts. Every
// change of its progress text and state is reported through OnTransferInfo.
//
// Construct, set OnTransferInfo and the end notification, and Start on the UI
// thread; Execute and the client events run on the job's own thread; reports
// and the end notification run on the UI thread. The job owns its two
// clients and frees itself after its end notification. A job that failed
// before the device said "ubifs is ready" ends with one report whose text
// begins "ERROR!" and state 1 (marked), so the next run tries it again.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "platform/FtpClient.h"
#include "platform/WorkerThread.h"
#include "update/JobEvents.h"

class FileSystem;
class HttpClient;
class PlatformError;
class UiThreadGate;

using TOnTransferInfo =
    std::function<void(const QString& RemoteHost, const QString& InfoText, int Status)>;

// What a job needs from the platform. The factories run on the creating
// thread; a client should poll `abortRequested` during a transfer and fail
// soon once it returns true (the program is shutting down).
struct SendFtpServices {
  using FtpClientFactory =
      std::function<std::unique_ptr<FtpClient>(std::function<bool()> abortRequested)>;
  using HttpClientFactory =
      std::function<std::unique_ptr<HttpClient>(std::function<bool()> abortRequested)>;

  UiThreadGate& gate;
  FileSystem& fileSystem;
  FtpClientFactory makeFtpClient;
  HttpClientFactory makeHttpClient;
  // The devices' own ports; other values are for loopback tests only.
  quint16 ftpPort = 21;
  quint16 httpPort = 80;
};

class TSendFTP : public WorkerThread {
 public:
  static constexpr int kFtpTimeoutMs = 2000;
  static constexpr int kHttpTimeoutMs = 90000;

  TSendFTP(const QString& LocalHost, const QString& RemoteHost, const QString& RemotePath,
           const QString& FirmwarePath, const SendFtpServices& services);
  ~TSendFTP() override;

  // Set before Start; called on the UI thread for every report.
  TOnTransferInfo OnTransferInfo;

  // Read on the UI thread during a report or in the end notification.
  const QString& RemoteHost() const { return remoteHost_; }
  const QString& InfoText() const { return events_.InfoText(); }
  int Status() const { return events_.Status(); }

  // The installation request's address for a device.
  static QString InstallationUrl(const QString& remoteHost, quint16 port = 80);

 protected:
  void Execute() override;

 private:
  void Report(const QString& infoText, int status);
  bool Upload();
  bool Install();
  void FailBeforeInstalling(const QString& step, const PlatformError& error);

  QString localHost_;
  QString remoteHost_;
  quint16 httpPort_;
  bool firmwareFound_ = false;
  FtpUpload upload_;
  std::unique_ptr<FtpClient> ftp_;
  std::unique_ptr<HttpClient> http_;
  JobEvents events_;
};
