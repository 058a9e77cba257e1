/*
 * Turns a device's verification outcome into its row text and row state, and counts a run's
 * outcomes into the summary line. RowStateFor builds on IsFailure, so StillOld, NoAnswer and
 * JobFailed rows go back to marked.
 */
#include "update/VerificationResult.h"

#include "devices/UpdateState.h"

bool IsFailure(VerificationOutcome outcome) {
  return outcome == VerificationOutcome::StillOld || outcome == VerificationOutcome::NoAnswer ||
         outcome == VerificationOutcome::JobFailed;
}

QString RowTextFor(const VerificationResult& result) {
  switch (result.outcome) {
    case VerificationOutcome::Verified:
      return QStringLiteral("Reset OK");
    case VerificationOutcome::VersionUnchanged:
      return QStringLiteral("restarted, version unchanged");
    case VerificationOutcome::StillOld:
      // Names the build the device last reported, e.g. "ERROR! Still 1.3-2001 after restart".
      return QStringLiteral("ERROR! Still %1 after restart").arg(result.build);
    case VerificationOutcome::NoAnswer:
      return QStringLiteral("ERROR! No answer after restart");
    case VerificationOutcome::Pending:
    case VerificationOutcome::JobFailed:
      break;
  }
  // Empty text tells the caller to leave the row's text as it is.
  return {};
}

int RowStateFor(VerificationOutcome outcome) {
  // -1 is no UpdateState; it means the row keeps its state.
  if (outcome == VerificationOutcome::Pending) return -1;
  return IsFailure(outcome) ? UpdateMarked : UpdateOff;
}

QString UpdateSummaryLine(const QVector<VerificationOutcome>& outcomes, const QString& target) {
  // For example, Verified, Verified, NoAnswer and Pending with target "1.4-2105" give "Update
  // finished: 2 updated to 1.4-2105, 1 not back". Pending is not counted.
  int updated = 0, unchanged = 0, failed = 0, notBack = 0;
  for (VerificationOutcome o : outcomes) {
    switch (o) {
      case VerificationOutcome::Verified:
        ++updated;
        break;
      case VerificationOutcome::VersionUnchanged:
        ++unchanged;
        break;
      case VerificationOutcome::StillOld:
      case VerificationOutcome::JobFailed:
        ++failed;
        break;
      case VerificationOutcome::NoAnswer:
        ++notBack;
        break;
      case VerificationOutcome::Pending:
        break;
    }
  }
  QString line = QStringLiteral("Update finished: %1 updated").arg(updated);
  if (!target.isEmpty()) line += QStringLiteral(" to ") + target;
  if (unchanged > 0) line += QStringLiteral(", %1 unchanged").arg(unchanged);
  if (failed > 0) line += QStringLiteral(", %1 failed").arg(failed);
  if (notBack > 0) line += QStringLiteral(", %1 not back").arg(notBack);
  return line;
}
