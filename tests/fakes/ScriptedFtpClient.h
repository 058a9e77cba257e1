// ScriptedFtpClient: an FtpClient that raises a given list of percentages and
// then succeeds or throws a given error. What it was asked goes into a
// record the test owns, since the job that owns the client frees it.
// `blockUntilAborted` makes Upload wait until the abort check says stop.
// One thread at a time, like the real one.
#pragma once

#include <QDeadlineTimer>
#include <QThread>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "platform/FtpClient.h"
#include "platform/PlatformError.h"

struct FtpScript {
  QVector<int> percents;
  std::optional<PlatformError> error;  // thrown after the percentages
  bool blockUntilAborted = false;

  // Filled in by the client.
  int uploads = 0;
  FtpUpload asked;
};

class ScriptedFtpClient : public FtpClient {
 public:
  ScriptedFtpClient(FtpScript& script, std::function<bool()> abortRequested)
      : script_(script), abortRequested_(std::move(abortRequested)) {}

  void Upload(const FtpUpload& upload, const std::function<void(int)>& onPercent) override {
    ++script_.uploads;
    script_.asked = upload;
    for (int p : script_.percents) onPercent(p);
    if (script_.blockUntilAborted) {
      QDeadlineTimer guard(60000);  // only keeps a broken build from hanging
      while (!abortRequested_() && !guard.hasExpired()) QThread::msleep(5);
      throw PlatformError(ErrorKind::Aborted, QStringLiteral("stopped"));
    }
    if (script_.error) throw *script_.error;
  }

 private:
  FtpScript& script_;
  std::function<bool()> abortRequested_;
};
