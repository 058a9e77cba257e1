// CurlFtpClient: FtpClient over libcurl. Each object owns its own libcurl
// handles; one thread at a time, any thread. The control connection of the
// last upload stays open, without a log-off, until the object is destroyed;
// destruction then closes it at once (no QUIT, no wait for a silent device).
//
// `noResponseTimeoutMs` bounds the connect and log-in, each command reply,
// and any stall of the upload itself (no byte moved for that long).
// Percentages run from 0 to 100, each reported once (at most 101 calls).
// Failures throw PlatformError with a short message for the user: "no answer
// from device", "log-in refused", "directory /update missing", "connection
// refused", "upload refused", "cannot use local address ...".
#pragma once

#include <functional>
#include <memory>

#include "platform/FtpClient.h"

class CurlFtpClient : public FtpClient {
 public:
  CurlFtpClient();
  ~CurlFtpClient() override;
  CurlFtpClient(const CurlFtpClient&) = delete;
  CurlFtpClient& operator=(const CurlFtpClient&) = delete;

  // A client that stops when `abortRequested` says so: the factory both
  // programs hand to their workers.
  static std::unique_ptr<FtpClient> Create(std::function<bool()> abortRequested);

  // Polled at least every 100 ms during an upload; true ends it with
  // ErrorKind::Aborted (for a program that shuts down).
  void SetAbortCheck(std::function<bool()> check);

  void Upload(const FtpUpload& upload, const std::function<void(int percent)>& onPercent) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
