#include "firmware/LookForUpdates.h"

#include <QThread>
#include <exception>
#include <utility>

#include "firmware/ReleaseFile.h"
#include "firmware/ReleaseReader.h"
#include "firmware/ServerCheckRules.h"
#include "firmware/ServerCheckView.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/PlatformError.h"
#include "platform/UiMailbox.h"

namespace {

const QString kReleaseFileName = QStringLiteral("ZEFOInfo");

}  // namespace

TLookForUpdates::TLookForUpdates(QString downloadDir, ServerCheckView& view,
                                 const HttpClientFactory& makeHttpClient, FileSystem& fileSystem,
                                 UiMailbox& mailbox, QString baseUrl)
    : downloadDir_(std::move(downloadDir)),
      baseUrl_(std::move(baseUrl)),
      releaseFilePath_(downloadDir_ + kReleaseFileName),
      modelNames_(ModelNames()),
      view_(view),
      mailbox_(mailbox),
      http_(makeHttpClient([this] { return StopRequested(); })),
      fileSystem_(fileSystem) {}

TLookForUpdates::~TLookForUpdates() {
  // Execute uses the client and the release: the thread ends before they go.
  Stop();
}

void TLookForUpdates::Execute() {
  ShowStatus(QStringLiteral("Download ZEFO Info"));
  if (!Get(NormalizeUrl(baseUrl_ + kReleaseFileName), releaseFilePath_)) {
    if (StopRequested()) return;  // the window is gone; nobody waits for an outcome
    // Not the end: a release file from an earlier run may still be there.
    ShowStatus(QStringLiteral("Server not reachable"));
  }
  if (!fileSystem_.FileExists(releaseFilePath_)) {
    ShowStatus(QStringLiteral("Kein Server, keine lokalen Dateien"));
    EndWith(SelectManually);
    return;
  }
  ReleaseFile release;
  if (!LoadReleaseFile(release)) return;
  if (IsReleaseOpen(release)) {
    ReadStep(Downloading);
  } else {
    ReadStep(Maintained);
    QThread::msleep(kMaintainedPauseMs);
  }
}

void TLookForUpdates::ReadStep(ServerCheckState preliminary) {
  releaseInfo_.State = preliminary;
  ReleaseFile release;
  if (!LoadReleaseFile(release)) return;
  const qint64 firmwareSize =
      ReadReleaseInfo(release, modelNames_[kReleaseModelSlot], releaseInfo_);
  const QString& fileName = releaseInfo_.FileName;
  if (!IsPlainFileName(fileName)) {
    // Joined to the folder, such a name could reach any file on the disk.
    ShowStatus(QStringLiteral("Release names an invalid firmware file"));
    EndWith(SelectManually);
    return;
  }
  const QString localFile = downloadDir_ + fileName;
  if (fileSystem_.FileExists(localFile) && !FileSizeMatches(fileSystem_, localFile, firmwareSize))
    fileSystem_.DeleteFile(localFile);
  if (!fileSystem_.FileExists(localFile)) {
    ShowStatus(QStringLiteral("Download ") + fileName);
    // The name as the release gives it, not normalised; only encoded where a
    // URL must be (a blank is refused before anything is sent otherwise).
    if (!Get(FirmwareUrl(baseUrl_, fileName), localFile)) {
      if (StopRequested()) return;
      ShowStatus(QStringLiteral("Download Fehler"));
      EndWith(DownloadFailed);
      return;
    }
    if (!FileSizeMatches(fileSystem_, localFile, firmwareSize)) {
      // The status line keeps "Download <file>" until the window shows the outcome.
      fileSystem_.DeleteFile(localFile);
      EndWith(SelectManually);
      return;
    }
  }
  if (preliminary == Downloading) releaseInfo_.State = Ready;
  ShowStatus(QStringLiteral("Download Fertig"));
  HandOverReleaseInfo();
}

bool TLookForUpdates::LoadReleaseFile(ReleaseFile& file) {
  try {
    file.Load(releaseFilePath_);
    return true;
  } catch (const PlatformError&) {
    // The window still needs its one hand-over, or it would report a ready
    // download that never happened.
    ShowStatus(QStringLiteral("ZEFO Info cannot be read"));
    EndWith(SelectManually);
    return false;
  }
}

bool TLookForUpdates::Get(const QString& url, const QString& localFile) {
  percent_ = -1;  // the first event of every transfer is shown
  try {
    http_->GetToFile(url, localFile, kNoDataTimeoutMs,
                     [this](int percent) { OnTransfer(percent); });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TLookForUpdates::OnTransfer(int percent) {
  // One post per percentage step at most.
  if (percent == percent_) return;
  percent_ = percent;
  ServerCheckView* view = &view_;
  mailbox_.Post([view, percent] { view->ShowProgress(percent); });
}

void TLookForUpdates::ShowStatus(const QString& text) {
  ServerCheckView* view = &view_;
  mailbox_.Post([view, text] { view->ShowStatus(text); });
}

void TLookForUpdates::EndWith(ServerCheckState state) {
  releaseInfo_.State = state;
  HandOverReleaseInfo();
}

void TLookForUpdates::HandOverReleaseInfo() {
  ServerCheckView* view = &view_;
  mailbox_.Post([view, release = releaseInfo_] { view->HandOverReleaseInfo(release); });
}
