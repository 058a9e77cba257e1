// VerificationResult: what became of one device of an update run once its job
// had ended, and the texts the window shows for it. The row texts and the
// run's summary line are composed here and nowhere else. Plain values; any
// thread.
#pragma once

#include <QString>
#include <QVector>

enum class VerificationOutcome {
  Pending,           // the job has not ended, or the device has not yet shown its version
  Verified,          // the device reported the target version (or, unknown target, a new build)
  VersionUnchanged,  // unknown target, same build as before: a legitimate re-flash
  StillOld,          // answered, but not with the target, when the time was up
  NoAnswer,          // silent when the time was up
  JobFailed,         // the job itself failed; its row keeps the job's own error text
};

struct VerificationResult {
  VerificationOutcome outcome = VerificationOutcome::Pending;
  QString build;  // the last build the device reported after its job ended
};

// True for outcomes that count as a failure (the row is marked again).
bool IsFailure(VerificationOutcome outcome);

// The row's progress text for a decided outcome; empty for Pending and
// JobFailed, whose rows keep the text they have.
QString RowTextFor(const VerificationResult& result);

// The row's UpdateState for a decided outcome: 0 for a success, 1 (marked for
// the next run) for a failure; -1 for Pending (the row keeps its state).
int RowStateFor(VerificationOutcome outcome);

// The status line once every device of a run has its result, e.g.
// "Update finished: 6 updated to 1.4-2105, 1 failed, 1 not back". An empty
// target leaves out " to ..."; devices still pending are not counted.
QString UpdateSummaryLine(const QVector<VerificationOutcome>& outcomes, const QString& target);
