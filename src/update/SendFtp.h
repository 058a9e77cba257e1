// TSendFTP: the update job of one device. It uploads the firmware file by FTP
// as "firmware.zefo", asks the device to install it with an HTTP POST and
// follows the device's streamed answer until the device restarts. Every
// change of its progress text and state goes out through OnTransferInfo, and
// the job ends with a JobOutcome.
//
// Construct, set OnTransferInfo and the end callback (SetOnEnded), Start and
// destroy on the owner's thread (the update run, on the UI thread).
// Execute, the client events, OnTransferInfo and the end callback run on the
// job's own thread: the owner posts what they carry to the UI thread and the
// job never waits for it. The job owns its two clients, made on its own
// thread when it needs them (making one costs a quarter of a millisecond,
// which a run of 120 devices would otherwise spend inside "Start Update");
// destroying it asks it to stop and joins its thread (the clients poll the
// stop request, so that takes about 100 ms at most).
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "platform/FtpClient.h"
#include "platform/WorkerThread.h"
#include "update/JobEvents.h"
#include "update/JobOutcome.h"

class FileSystem;
class HttpClient;
class PlatformError;

using TOnTransferInfo =
    std::function<void(const QString& RemoteHost, const QString& InfoText, int Status)>;

// What a job needs from the platform. The factories run on the job's own
// thread (several jobs may call them at once); a client should poll
// `abortRequested` during a transfer and fail soon once it returns true (the
// job was asked to stop).
struct SendFtpServices {
  using FtpClientFactory =
      std::function<std::unique_ptr<FtpClient>(std::function<bool()> abortRequested)>;
  using HttpClientFactory =
      std::function<std::unique_ptr<HttpClient>(std::function<bool()> abortRequested)>;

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

  // Set before Start; called on the job's thread for every report, with the
  // values of that moment.
  TOnTransferInfo OnTransferInfo;

  const QString& RemoteHost() const { return remoteHost_; }
  // How the job ended: read in the end callback (on the job's thread) or
  // after Join.
  const JobOutcome& Outcome() const { return outcome_; }

  // The installation request's address for a device.
  static QString InstallationUrl(const QString& remoteHost, quint16 port = 80);

 protected:
  void Execute() override;

 private:
  void Report(const QString& infoText, int status);
  bool Upload();
  bool Install();
  void Fail(JobOutcome::Result step, const PlatformError& error);

  QString localHost_;
  QString remoteHost_;
  quint16 httpPort_;
  bool firmwareFound_ = false;
  FtpUpload upload_;
  SendFtpServices::FtpClientFactory makeFtpClient_;
  SendFtpServices::HttpClientFactory makeHttpClient_;
  std::unique_ptr<FtpClient> ftp_;
  std::unique_ptr<HttpClient> http_;
  JobEvents events_;
  JobOutcome outcome_;
};
