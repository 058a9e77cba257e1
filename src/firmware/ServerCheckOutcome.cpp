#include "firmware/ServerCheckOutcome.h"

#include "firmware/FirmwareChoiceView.h"
#include "firmware/ReleaseInfo.h"
#include "firmware/ServerCheckRules.h"
#include "platform/FileDialog.h"

namespace {

// The part after the last folder separator of either kind.
QString FileNamePart(const QString& path) {
  const qsizetype cut =
      qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

}  // namespace

ServerCheckOutcome::ServerCheckOutcome(FirmwareChoiceView& view, FileDialog& dialog)
    : view_(view), dialog_(dialog) {}

void ServerCheckOutcome::ShowOutcome(const ReleaseInfo& release, const QString& downloadDir) {
  view_.HideProgress();
  // A file the user chose by hand is what they want to send; the release's
  // file may not even exist.
  if (!manualChoiceMade_) {
    view_.SetFileLabel(release.FileName);
    // A name from the network that is not a plain file name is never joined
    // to the folder; the path then names the folder, as for no name at all.
    view_.SetFirmwarePath(IsPlainFileName(release.FileName) ? downloadDir + release.FileName
                                                            : downloadDir);
  }
  // Discovery writes its own status line; the outcome goes after it, or the
  // user would never see it. A send error still reaches the caller, but only
  // once the outcome is shown.
  try {
    view_.StartDiscovery();
  } catch (...) {
    ShowState(release.State);
    throw;
  }
  ShowState(release.State);
}

void ServerCheckOutcome::ShowState(int state) {
  switch (state) {
    case Ready:
      view_.SetStatusLine(QStringLiteral("Server Download ready"));
      view_.ShowUpdateButtons();
      break;
    case Maintained:
      view_.SetStatusLine(QStringLiteral("Server is maintained, try later."));
      break;
    case SelectManually:
      view_.SetStatusLine(QStringLiteral("No server found. Select Update File manually."));
      if (!manualChoiceMade_) view_.SetFileLabel(QStringLiteral("Select Update File manually!"));
      break;
    case DownloadFailed:
      view_.SetStatusLine(QStringLiteral("Unknown error!"));
      break;
    default:
      break;
  }
}

void ServerCheckOutcome::ChooseFirmwareManually(bool updateInProgress) {
  if (updateInProgress) return;
  const QString path = dialog_.ChooseFileToOpen(kFirmwareFilter);
  if (path.isEmpty()) return;
  manualChoiceMade_ = true;
  view_.SetFirmwarePath(path);
  view_.SetFileLabel(FileNamePart(path));
  view_.ShowUpdateButtons();
  view_.SetStatusLine(QStringLiteral("ZEFO Update File was selected manually"));
}
