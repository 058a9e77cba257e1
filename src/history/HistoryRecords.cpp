/*
 * Maps device stages to and from their stored names through one shared table, sorts out final
 * stages, and formats run status and times for display.
 */
#include "history/HistoryRecords.h"

#include <array>
#include <utility>

namespace {

// One table serves both directions, so a name written by StageName always parses back in
// StageFromName; a new stage needs an entry here and a larger array size.
constexpr std::array<std::pair<DeviceStage, const char*>, 8> kNames = {{
    {DeviceStage::Started, "started"},
    {DeviceStage::Uploaded, "uploaded"},
    {DeviceStage::Installing, "installing"},
    {DeviceStage::Restarting, "restarting"},
    {DeviceStage::Verified, "verified"},
    {DeviceStage::Unchanged, "version unchanged"},
    {DeviceStage::Failed, "failed"},
    {DeviceStage::NotBack, "not back"},
}};

}  // namespace

QString StageName(DeviceStage stage) {
  for (const auto& [s, name] : kNames) {
    if (s == stage) return QString::fromLatin1(name);
  }
  // Reached only for a stage missing from the table.
  return {};
}

std::optional<DeviceStage> StageFromName(const QString& name) {
  for (const auto& [s, n] : kNames) {
    if (name == QLatin1String(n)) return s;
  }
  return std::nullopt;
}

bool IsFinalStage(DeviceStage stage) {
  return stage == DeviceStage::Verified || stage == DeviceStage::Unchanged ||
         stage == DeviceStage::Failed || stage == DeviceStage::NotBack;
}

QString RunStatusText(const RunRecord& run) {
  // A run with an end shows its stored summary; otherwise the interrupted flag decides between the
  // two texts.
  if (run.ended.isValid()) return run.summary;
  return run.interrupted ? QStringLiteral(
                               "Interrupted: the program ended before every device "
                               "had its result")
                         : QStringLiteral("Update running");
}

QString HistoryTimeText(const QDateTime& time) {
  return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                        : QString();
}
