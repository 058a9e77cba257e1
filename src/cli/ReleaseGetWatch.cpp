/*
 * Passes every call straight to the wrapped client; only a failed GetToFile of a URL ending in the
 * release file's name sets the shared flag.
 */
#include "cli/ReleaseGetWatch.h"

ReleaseGetWatch::ReleaseGetWatch(std::unique_ptr<HttpClient> inner,
                                 std::shared_ptr<std::atomic<bool>> failed)
    : inner_(std::move(inner)), failed_(std::move(failed)) {}

QByteArray ReleaseGetWatch::Post(const QString& url, int timeoutMs, qint64 maxBodyBytes) {
  return inner_->Post(url, timeoutMs, maxBodyBytes);
}

void ReleaseGetWatch::GetToFile(const QString& url, const QString& localFile, int noDataTimeoutMs,
                                const std::function<void(int percent)>& onPercent) {
  // The release file's URL ends with its name (the firmware's with another).
  static const QString kReleaseFile = QStringLiteral("ZEFOInfo");
  try {
    inner_->GetToFile(url, localFile, noDataTimeoutMs, onPercent);
  } catch (...) {
    // A failed firmware download has a URL with another ending, so it leaves the flag as it was.
    if (url.endsWith(kReleaseFile)) *failed_ = true;
    // Rethrows the same exception, so the caller sees the failure exactly as without the watch.
    throw;
  }
}

void ReleaseGetWatch::PostStreaming(const QString& url, const QString& localHost,
                                    int noDataTimeoutMs, const StreamEvents& events) {
  inner_->PostStreaming(url, localHost, noDataTimeoutMs, events);
}
