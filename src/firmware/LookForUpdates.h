// TLookForUpdates: the update-server check. Run once at start-up on a thread
// of its own: fetches the release file "ZEFOInfo" into the download folder,
// makes sure the firmware file it names lies there with the stated size, and
// hands the resulting ReleaseInfo (State = outcome) to the window exactly once.
//
// Construct, Start and destroy on the UI thread (the owner sets the end
// callback first, which posts the end through the same mailbox, after the
// hand-over). Execute runs on the check's thread and reaches the view only by
// posting values to the mailbox; it never waits for the UI thread. Owns its
// HTTP client; borrows the view, the file system and the mailbox, which must
// outlive the check. Destroying the check stops and joins it.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "firmware/ReleaseInfo.h"
#include "firmware/UpdateServer.h"
#include "platform/WorkerThread.h"

class FileSystem;
class HttpClient;
class ReleaseFile;
class ServerCheckView;
class UiMailbox;

class TLookForUpdates : public WorkerThread {
 public:
  // A GET fails when no data arrives for this long; a large download may
  // take longer in all.
  static constexpr int kNoDataTimeoutMs = 8000;
  static constexpr int kMaintainedPauseMs = 50;

  // Runs once, in the constructor. The client should poll `abortRequested`
  // during a transfer and fail soon once it is true (the check was stopped).
  using HttpClientFactory =
      std::function<std::unique_ptr<HttpClient>(std::function<bool()> abortRequested)>;

  // `downloadDir` ends with the path separator. `baseUrl` ends with "/".
  TLookForUpdates(QString downloadDir, ServerCheckView& view,
                  const HttpClientFactory& makeHttpClient, FileSystem& fileSystem,
                  UiMailbox& mailbox, QString baseUrl = UpdateServerBaseUrl());
  ~TLookForUpdates() override;

 protected:
  void Execute() override;

 private:
  void ReadStep(ServerCheckState preliminary);
  // False when the release file cannot be read; the check has then ended.
  bool LoadReleaseFile(ReleaseFile& file);
  // False when the GET failed (the local file is then as it was).
  bool Get(const QString& url, const QString& localFile);
  void OnTransfer(int percent);
  void ShowStatus(const QString& text);
  void EndWith(ServerCheckState state);
  void HandOverReleaseInfo();

  const QString downloadDir_;
  const QString baseUrl_;
  const QString releaseFilePath_;
  const std::array<QString, 10> modelNames_;
  ServerCheckView& view_;
  UiMailbox& mailbox_;
  std::unique_ptr<HttpClient> http_;
  FileSystem& fileSystem_;
  ReleaseInfo releaseInfo_;
  int percent_ = -1;  // the last percentage posted
};
