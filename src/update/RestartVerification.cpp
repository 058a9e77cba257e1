/*
 * Keeps one Device record per MAC plus the order of adding. Job events start watching a device or
 * decide it, query outcomes update its answered and silent flags, and Tick, driven by the owner,
 * re-asks due devices and decides those past the deadline. Decide is the only place an outcome is
 * set, and each caller reaches it only while the device is Pending, so each device's handler runs
 * at most once.
 */
#include "update/RestartVerification.h"

#include <QPair>

RestartVerification::RestartVerification(QString target, Clock clock, AskDevice ask,
                                         ResultHandler onResult, qint64 deadlineMs)
    : target_(std::move(target)),
      targetVersion_(ParseFirmwareVersion(target_)),
      clock_(std::move(clock)),
      ask_(std::move(ask)),
      onResult_(std::move(onResult)),
      deadlineMs_(deadlineMs) {}

void RestartVerification::AddDevice(const QString& mac, const QString& buildBefore) {
  // Adding a MAC again resets its record but keeps its first place in the order, so the summary
  // counts it once.
  if (!devices_.contains(mac)) order_ << mac;
  devices_.insert(mac, Device{buildBefore, {}, std::nullopt, 0, false, false});
}

void RestartVerification::JobSucceeded(const QString& mac) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->result.outcome != VerificationOutcome::Pending) return;
  // The first query waits one interval: right after the job's end the device
  // is only just going down.
  it->jobEndedAt = clock_();
  it->lastAskedAt = *it->jobEndedAt;
}

void RestartVerification::JobFailed(const QString& mac) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || it->result.outcome != VerificationOutcome::Pending) return;
  Decide(mac, *it, VerificationOutcome::JobFailed);
}

bool RestartVerification::IsTarget(const QString& build, const Device& d) const {
  if (target_.isEmpty()) return build != d.buildBefore;
  // With a known target, the parsed versions must match and the target must not have parsed to 0.
  // Without a target, any build different from the one before counts.
  return targetVersion_.Value() != 0 && ParseFirmwareVersion(build) == targetVersion_;
}

void RestartVerification::Answered(const QString& mac, const QString& build) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || !it->jobEndedAt ||
      it->result.outcome != VerificationOutcome::Pending) {
    return;
  }
  it->result.build = build;
  it->lastQueryAnswered = true;
  // An answer also restarts the re-query interval, so a device that discovery reached on its own
  // is not asked again for another interval.
  it->lastAskedAt = clock_();
  if (IsTarget(build, *it)) {
    Decide(mac, *it, VerificationOutcome::Verified);
  } else if (target_.isEmpty() && it->wentSilent) {
    // Gone and back with the same build: a re-flash of the version it had.
    Decide(mac, *it, VerificationOutcome::VersionUnchanged);
  }
  // Otherwise it may still be answering from before its restart: wait.
}

void RestartVerification::NotAnswered(const QString& mac) {
  auto it = devices_.find(mac);
  if (it == devices_.end() || !it->jobEndedAt ||
      it->result.outcome != VerificationOutcome::Pending) {
    return;
  }
  it->lastQueryAnswered = false;
  it->wentSilent = true;
}

void RestartVerification::Remove(const QString& mac) {
  devices_.remove(mac);
  order_.removeAll(mac);
}

void RestartVerification::Tick() {
  const qint64 now = clock_();
  // Handlers and queries are called after the walk, so that they may call
  // back into this object.
  QVector<QPair<QString, VerificationOutcome>> expired;
  QStringList due;
  for (const QString& mac : std::as_const(order_)) {
    Device& d = devices_[mac];
    if (!d.jobEndedAt || d.result.outcome != VerificationOutcome::Pending) continue;
    // At the deadline, the last query decides. For example, with a deadline of 180 000 and a job
    // ended at t=10 000, a tick at t=190 000 gives NoAnswer if the last query failed; otherwise it
    // gives StillOld, or VersionUnchanged without a target.
    if (now - *d.jobEndedAt >= deadlineMs_) {
      if (!d.lastQueryAnswered) {
        expired.append({mac, VerificationOutcome::NoAnswer});
      } else {
        expired.append({mac, target_.isEmpty() ? VerificationOutcome::VersionUnchanged
                                               : VerificationOutcome::StillOld});
      }
    } else if (now - d.lastAskedAt >= kRequeryIntervalMs) {
      // Stamped before asking. For example, with the job ended at t=10 000, the first ask is due
      // at t≥15 000, then 5 000 ms after each ask or answer.
      d.lastAskedAt = now;
      due << mac;
    }
  }
  for (const auto& [mac, outcome] : std::as_const(expired)) {
    auto it = devices_.find(mac);
    // Checked again because an earlier handler in this loop may have called back into this object.
    if (it != devices_.end() && it->result.outcome == VerificationOutcome::Pending) {
      Decide(mac, *it, outcome);
    }
  }
  for (const QString& mac : std::as_const(due)) ask_(mac);
}

void RestartVerification::Decide(const QString& mac, Device& d, VerificationOutcome outcome) {
  d.result.outcome = outcome;
  if (onResult_) onResult_(mac, d.result);
}

VerificationResult RestartVerification::ResultOf(const QString& mac) const {
  // An unknown MAC yields a default-constructed result.
  return devices_.value(mac).result;
}

bool RestartVerification::Finished() const {
  // With no devices left, for example all removed, this is true at once.
  for (const Device& d : devices_) {
    if (d.result.outcome == VerificationOutcome::Pending) return false;
  }
  return true;
}

QString RestartVerification::SummaryLine() const {
  QVector<VerificationOutcome> outcomes;
  for (const QString& mac : order_) outcomes << devices_.value(mac).result.outcome;
  return UpdateSummaryLine(outcomes, target_);
}
