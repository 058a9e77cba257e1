#include "update/JobEvents.h"

#include "devices/UpdateState.h"

JobEvents::JobEvents(Report report) : report_(std::move(report)) {}

void JobEvents::UploadProgress(int percent) {
  infoText_ = QStringLiteral("Upload ") + QString::number(percent) + QLatin1Char('%');
  Send();
}

void JobEvents::InstallationText(const QString& piece) {
  infoText_ = piece;
  const qsizetype cr = infoText_.indexOf(QChar(u'\r'));
  if (cr >= 0) infoText_.remove(cr, 1);
  if (infoText_.contains(QLatin1String("Update Script")))
    infoText_ = QStringLiteral("Update Script");
  // Tested on the text as it now stands: a piece that also named the script
  // no longer contains it.
  if (infoText_.contains(QLatin1String("ubifs is ready"))) {
    infoText_ = QStringLiteral("Please wait");
    status_ = UpdateInstalling;
    deviceInstalling_ = true;
  }
  Send();
}

void JobEvents::ConnectionStatus(const QString& eventText, const QString& description) {
  if (description.isEmpty()) return;
  if (description != QLatin1String("OK")) {
    infoText_ = QStringLiteral("ERROR! Please reset and try again!");
    Send();
  }
  if (eventText.contains(QLatin1String("complete"))) {
    infoText_ = QStringLiteral("Prepare Update");
    Send();
  }
  if (eventText.contains(QLatin1String("disconn"))) {
    infoText_ = QStringLiteral("Done! Resetting, please wait!");
    status_ = UpdateResetting;
    Send();
  }
}

void JobEvents::Prepared() {
  status_ = UpdateStarted;
}

void JobEvents::PrepareUpdate() {
  infoText_ = QStringLiteral("Prepare Update");
  Send();
}

void JobEvents::RequestCompleted() {
  status_ = UpdateResetting;
  Send();
}

void JobEvents::Failed(const QString& errorText) {
  infoText_ = errorText;
  status_ = UpdateMarked;
  Send();
}
