/*
 * Turns client events into an info text and a status number kept between calls, and reports each
 * visible change through the callback. InstallationText may move the status to installing and set
 * the device-installing flag; Connection and RequestCompleted move it to resetting.
 */
#include "update/JobEvents.h"

#include "devices/UpdateState.h"
#include "update/JobTexts.h"

JobEvents::JobEvents(Report report) : report_(std::move(report)) {}

void JobEvents::UploadProgress(int percent) {
  infoText_ = UploadProgressText(percent);
  Send();
}

void JobEvents::InstallationText(const QString& piece) {
  infoText_ = piece;
  // Only the first carriage return is removed, so "a\r\nb" becomes "a\nb".
  const qsizetype cr = infoText_.indexOf(QChar(u'\r'));
  if (cr >= 0) infoText_.remove(cr, 1);
  if (infoText_.contains(QLatin1String("Update Script"))) infoText_ = UpdateScriptText();
  // Tested on the text as it now stands: a piece that also named the script
  // no longer contains it.
  if (infoText_.contains(QLatin1String("ubifs is ready"))) {
    infoText_ = PleaseWaitText();
    status_ = UpdateInstalling;
    deviceInstalling_ = true;
  }
  Send();
}

void JobEvents::Connection(ConnectionEvent event, const QString& error) {
  // An error is reported before the event's own text, so a Connected event with an error sends two
  // reports: the error text, then the prepare text.
  if (!error.isEmpty()) {
    infoText_ = ConnectionErrorText();
    Send();
  }
  switch (event) {
    case ConnectionEvent::Connected:
      infoText_ = PrepareUpdateText();
      Send();
      break;
    case ConnectionEvent::Disconnected:
      infoText_ = ResettingText();
      status_ = UpdateResetting;
      Send();
      break;
    case ConnectionEvent::ConnectFailed:
      break;
  }
}

void JobEvents::Prepared() {
  status_ = UpdateStarted;
}

void JobEvents::PrepareUpdate() {
  infoText_ = PrepareUpdateText();
  Send();
}

void JobEvents::RequestCompleted() {
  status_ = UpdateResetting;
  Send();
}
