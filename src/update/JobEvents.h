// JobEvents: an update job's progress text and state, and how the events of
// its FTP and HTTP clients change them. Every change that the user should see
// goes out through the report callback with the values of that moment.
//
// Used by one thread at a time: the job's own thread while it works, any
// thread in tests. Owns its two values; the report callback is borrowed.
#pragma once

#include <QString>
#include <functional>

#include "platform/HttpClient.h"

class JobEvents {
 public:
  using Report = std::function<void(const QString& infoText, int status)>;

  explicit JobEvents(Report report);

  // FTP transfer: the upload has reached `percent`.
  void UploadProgress(int percent);
  // HTTP transfer: the next piece of the installation answer, as received.
  // The device's own words "Update Script" and "ubifs is ready" mark its steps.
  void InstallationText(const QString& piece);
  // HTTP connection event; `error` is empty when the step succeeded.
  void Connection(ConnectionEvent event, const QString& error);

  // The job's own steps.
  void Prepared();          // state 2, no report
  void PrepareUpdate();     // "Prepare Update", reported
  void RequestCompleted();  // state 4, reported with the text as it stands

  const QString& InfoText() const { return infoText_; }
  int Status() const { return status_; }
  // True once the device has said "ubifs is ready": from then on a broken
  // connection is the device restarting, not a failed update.
  bool DeviceInstalling() const { return deviceInstalling_; }

 private:
  void Send() const { report_(infoText_, status_); }

  Report report_;
  QString infoText_;
  int status_ = 0;
  bool deviceInstalling_ = false;
};
