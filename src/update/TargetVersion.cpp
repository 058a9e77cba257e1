/*
 * Works out the firmware version a device should report after an update. The release's version
 * text is used when the file's bare name equals the release file's name and that text parses to a
 * nonzero version; otherwise the version pattern is read from the name.
 */
#include "update/TargetVersion.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "devices/FirmwareVersion.h"

QString VersionInFileName(const QString& fileName) {
  // Digits must not run on into the match: "11.4-2105" is no "1.4-2105".
  static const QRegularExpression form(
      QStringLiteral("(?<![0-9.])([0-9]+\\.[0-9]+-[0-9]+)(?![0-9])"));
  const QRegularExpressionMatch match = form.match(QFileInfo(fileName).fileName());
  return match.hasMatch() ? match.captured(1) : QString();
}

QString TargetVersionFor(const QString& firmwarePath, const QString& releaseFileName,
                         const QString& releaseVersionText) {
  const QString name = QFileInfo(firmwarePath).fileName();
  // An empty release name never matches any file.
  const bool releaseFile = !releaseFileName.isEmpty() && name == releaseFileName;
  if (releaseFile && ParseFirmwareVersion(releaseVersionText).Value() != 0) {
    return releaseVersionText;
  }
  return VersionInFileName(name);
}
