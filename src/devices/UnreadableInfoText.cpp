/*
 * Builds the sentence the user reads when a device's document cannot be read: a fixed frame names
 * the device by address and MAC, and a short reason is picked from the problem kind.
 */
#include "devices/UnreadableInfoText.h"

namespace {

QString Reason(DocumentProblem problem, const QString& missingEntry) {
  switch (problem) {
    case DocumentProblem::NotJson:
      return QStringLiteral("it is not a JSON document");
    case DocumentProblem::TooDeep:
      return QStringLiteral("it is nested too deeply");
    case DocumentProblem::MissingEntry:
      return QStringLiteral("the entry \"%1\" is missing").arg(missingEntry);
    case DocumentProblem::Unreadable:
      break;
  }
  // Unreadable and any value outside the listed cases share this generic reason.
  return QStringLiteral("it is damaged");
}

}  // namespace

QString UnreadableInfoText(const TZefoInfo& device, DocumentProblem problem,
                           const QString& missingEntry) {
  return QStringLiteral("Device %1 (MAC %2) sent information that cannot be read: %3.")
      .arg(device.IpAddress, device.MAC, Reason(problem, missingEntry));
}
