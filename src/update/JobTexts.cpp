/*
 * Composes row texts from fixed phrases and a job outcome. FailureText picks a phrase for each
 * failed result and appends Reason. Reason prefers a fixed phrase for timeouts and aborts, then
 * the client's message, then a phrase for each remaining error kind.
 */
#include "update/JobTexts.h"

#include "update/JobOutcome.h"

namespace {

// A few words for the row's progress column (80 characters in all). The
// adapters' messages are short and meant for the user; a silent device is
// named without its address, which the row shows already.
QString Reason(const JobOutcome& outcome) {
  // The result matters only for Refused: a refused upload reads "log-in refused", and a refused
  // installation request reads "request refused".
  const bool upload = outcome.result == JobOutcome::Result::UploadFailed;
  switch (outcome.errorKind) {
    case ErrorKind::Timeout:
      return QStringLiteral("no answer from device");
    case ErrorKind::Aborted:
      return QStringLiteral("stopped");
    default:
      break;
  }
  // Timeout and Aborted win over any message. For example, Network with the message "host down"
  // gives "host down", while Network with an empty message gives "connection failed".
  if (!outcome.errorMessage.isEmpty()) return outcome.errorMessage;
  switch (outcome.errorKind) {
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

}  // namespace

QString UploadProgressText(int percent) {
  return QStringLiteral("Upload ") + QString::number(percent) + QLatin1Char('%');
}

QString PrepareUpdateText() {
  return QStringLiteral("Prepare Update");
}
QString UpdateScriptText() {
  return QStringLiteral("Update Script");
}
QString PleaseWaitText() {
  return QStringLiteral("Please wait");
}
QString ConnectionErrorText() {
  return QStringLiteral("ERROR! Please reset and try again!");
}
QString ResettingText() {
  return QStringLiteral("Done! Resetting, please wait!");
}

QString FailureText(const JobOutcome& outcome) {
  switch (outcome.result) {
    case JobOutcome::Result::UploadFailed:
      return QStringLiteral("ERROR! Upload failed: ") + Reason(outcome);
    case JobOutcome::Result::InstallationRequestFailed:
      return QStringLiteral("ERROR! Installation request failed: ") + Reason(outcome);
    case JobOutcome::Result::FirmwareMissing:
      return QStringLiteral("ERROR! Firmware file not found");
    case JobOutcome::Result::Succeeded:
    case JobOutcome::Result::Stopped:
      break;
  }
  // Reached for Succeeded and Stopped, which are not failures.
  return QString();
}
