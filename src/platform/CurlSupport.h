// CurlSupport: what the libcurl adapters share: the one-time global set-up,
// owning handles, the transfer loop, the watch that ends a silent or
// cancelled transfer, and the one place where libcurl's results become
// PlatformError. Internal to src/platform: only the Curl*.cpp files include
// it, so libcurl's types stay inside this folder.
// Any thread; a watch and a handle pair serve one transfer on one thread.
#pragma once

#include <curl/curl.h>

#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "platform/PlatformError.h"

// Runs curl_global_init once per process, whichever thread comes first.
void EnsureCurlGlobalInit();

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiCleanup>;

// Both after the global set-up; throw PlatformError when libcurl cannot.
CurlEasyHandle MakeCurlEasy();
CurlMultiHandle MakeCurlMulti();

// Why our own code stopped a transfer: libcurl's code alone cannot tell.
enum class CurlStop {
  None,
  NoData,          // nothing moved for the no-data time-out
  TooLarge,        // the answer passed the caller's limit
  HttpStatus,      // the server answered with an error status
  LocalRead,       // the local file could not be read
  LocalWrite,      // the local file could not be written
  Aborted,         // the owner's abort check said stop
  CallbackFailed,  // a caller's callback threw; its exception is rethrown
};

// Watches one transfer: the no-data time-out, the owner's abort check, and
// exceptions thrown by the caller's callbacks (kept and rethrown after the
// transfer, as they must not cross libcurl's C frames).
class CurlTransferWatch {
 public:
  // noDataTimeoutMs <= 0: no no-data time-out.
  CurlTransferWatch(int noDataTimeoutMs, std::function<bool()> abortCheck);

  // A byte or a reply arrived, or a caller's callback returned (time spent
  // in a caller's callback, such as a report onto the UI thread, is not the
  // peer's silence).
  void NoteActivity();
  // For the progress callback, with the bytes moved so far in both
  // directions: true when the transfer must stop now.
  bool CheckProgress(curl_off_t movedBytes);
  void Stop(CurlStop reason);
  CurlStop stop() const { return stop_; }

  // Runs a caller's callback; false (and the transfer is to stop) when it threw.
  bool Call(const std::function<void()>& callback);
  void RethrowCallbackError() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool AbortRequested();

  std::chrono::milliseconds noDataTimeout_;
  std::function<bool()> abortCheck_;
  Clock::time_point lastActivity_;
  curl_off_t lastMoved_ = 0;
  CurlStop stop_ = CurlStop::None;
  std::exception_ptr callbackError_;
};

// Runs the transfer set up on `easy` through `multi` and returns its result.
// Wakes at least every 100 ms so that the progress callback can end a silent
// or cancelled transfer promptly. Connections stay in `multi`'s cache.
CURLcode RunCurlTransfer(CURLM* multi, CURL* easy);

// Binds a transfer's connections to a local address (empty: any).
void SetCurlLocalAddress(CURL* easy, const QString& localAddress);

// Makes the transfer a POST without a body.
void SetCurlEmptyPost(CURL* easy);

// What is known about a failed transfer.
struct CurlOutcome {
  CURLcode code = CURLE_OK;
  CurlStop stop = CurlStop::None;
  long httpStatus = 0;
  long osErrno = 0;
  QString peer;          // names the other side in "no answer from ..."; empty: "no answer"
  QString localAddress;  // the local address the transfer was bound to
  QString remoteDir;     // FTP: the directory the transfer changed into
};

// Reads the OS error and HTTP status of the last transfer on `easy`.
CurlOutcome CollectCurlOutcome(CURL* easy, CURLcode code, CurlStop stop);
// The same for an HTTP request, where a status of 400 or more is a failure.
CurlOutcome CollectHttpOutcome(CURL* easy, CURLcode code, CurlStop stop);

// The one place where libcurl's results become PlatformError, with a short
// message meant for a user ("no answer from device", "log-in refused").
PlatformError ToPlatformError(const CurlOutcome& outcome);
