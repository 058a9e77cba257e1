// TLookForUpdates: the update-server check. Run once at start-up on a thread
// of its own: fetches the release file "ZEFOInfo" into the download folder,
// makes sure the firmware file it names lies there with the stated size, and
// hands the resulting ReleaseInfo (State = outcome) to the window exactly once.
//
// Construct and Start on the UI thread (the window sets its end handler and
// FreeOnTerminate first); Execute runs on the check's thread and reaches the
// view only through Synchronize. Owns its HTTP client; borrows the view, the
// file system and the gate, which must outlive the check (the view only
// until the gate is closed).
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
class UiThreadGate;

class TLookForUpdates : public WorkerThread {
 public:
  // A GET fails when no data arrives for this long; a large download may
  // take longer in all.
  static constexpr int kNoDataTimeoutMs = 8000;
  static constexpr int kMaintainedPauseMs = 50;

  // Runs once, in the constructor. The client should poll `abortRequested`
  // during a transfer and fail soon once it is true (the program is ending).
  using HttpClientFactory =
      std::function<std::unique_ptr<HttpClient>(std::function<bool()> abortRequested)>;

  // `downloadDir` ends with the path separator. `baseUrl` ends with "/".
  TLookForUpdates(QString downloadDir, ServerCheckView& view,
                  const HttpClientFactory& makeHttpClient, FileSystem& fileSystem,
                  UiThreadGate& gate, QString baseUrl = UpdateServerBaseUrl());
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
  std::unique_ptr<HttpClient> http_;
  FileSystem& fileSystem_;
  ReleaseInfo releaseInfo_;
  // Written by the check's thread, read by the UI thread during a
  // synchronous call while the check waits for it.
  QString status_;
  int percent_ = -1;
};
