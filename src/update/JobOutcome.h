// JobOutcome: how a device update job ended, as a value. The run decides the
// row's state from it and JobTexts composes what the user reads; no code
// looks at a text to learn how a job went.
//
// A plain value: made on the job's thread, copied to the UI thread.
#pragma once

#include <QString>

#include "platform/PlatformError.h"

struct JobOutcome {
  enum class Result {
    Succeeded,                  // installed up to the device's restart
    UploadFailed,               // the FTP upload failed
    InstallationRequestFailed,  // the installation request failed before "ubifs is ready"
    FirmwareMissing,            // no firmware file at the path the job was given
    Stopped,                    // the program asked the job to stop (window closed)
  };

  Result result = Result::Stopped;
  // For the two failed steps: what the client reported.
  ErrorKind errorKind = ErrorKind::Network;
  QString errorMessage;

  // The device was not updated and should be tried again by the next run.
  bool Failed() const {
    return result == Result::UploadFailed || result == Result::InstallationRequestFailed ||
           result == Result::FirmwareMissing;
  }
  bool operator==(const JobOutcome&) const = default;
};
