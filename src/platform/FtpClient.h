// FtpClient: uploads one file to a device. The connection stays open after
// the upload (no log-off) until the client is destroyed. One thread at a time.
// Every failure throws PlatformError.
#pragma once

#include <QString>
#include <functional>

struct FtpUpload {
  QString remoteHost;  // device address
  quint16 port = 21;
  QString localHost;   // local address to bind to; empty: any
  QString remotePath;  // "" = the log-in directory; "/update" = that absolute directory
  QString localFile;
  QString remoteFile;              // stored under this name, replacing an existing file
  int noResponseTimeoutMs = 2000;  // the device does not respond (or no byte moves) this long
};

class FtpClient {
 public:
  virtual ~FtpClient() = default;
  // Anonymous log-in, passive, binary. `onPercent` is called on the calling
  // thread only when the percentage changes.
  virtual void Upload(const FtpUpload& upload,
                      const std::function<void(int percent)>& onPercent) = 0;
};
