// PlatformError: the one error type that leaves the platform adapters.
// Each adapter turns its library's error codes (libcurl, JSON, OS, Qt sockets)
// into a PlatformError in one place, so callers catch a single type.
// Any thread may create, throw and read it.
#pragma once

#include <QString>
#include <stdexcept>

enum class ErrorKind {
  Io,        // a local file or folder could not be read or written
  Network,   // connection refused, reset, unreachable, bad address
  Timeout,   // the peer stayed silent for longer than the adapter allows
  Protocol,  // the peer answered, but with an error status or a malformed reply
  Parse,     // a document could not be read (invalid JSON, missing entry)
  TooLarge,  // untrusted input above the adapter's size limit
  Refused,   // the peer refused a log-in or command
  Aborted,   // the caller stopped the transfer
};

class PlatformError : public std::runtime_error {
 public:
  PlatformError(ErrorKind kind, const QString& message)
      : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}

  ErrorKind kind() const { return kind_; }
  const QString& message() const { return message_; }

 private:
  ErrorKind kind_;
  QString message_;
};
