#include "platform/CurlFtpClient.h"

#include <QFile>
#include <QUrl>
#include <algorithm>
#include <set>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/CurlSupport.h"

namespace {

// One upload's state, shared by its callbacks (on the uploading thread).
struct FtpTransfer {
  FtpTransfer(int noResponseTimeoutMs, const std::function<bool()>& abortCheck)
      : watch(noResponseTimeoutMs, abortCheck) {}

  CurlTransferWatch watch;
  QFile* file = nullptr;
  std::function<void(int)> onPercent;
  int lastPercent = -1;
};

FtpTransfer& TransferOf(void* context) {
  return *static_cast<FtpTransfer*>(context);
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* context) {
  FtpTransfer& transfer = TransferOf(context);
  const qint64 read = transfer.file->read(buffer, qint64(size * count));
  if (read < 0) {
    transfer.watch.Stop(CurlStop::LocalRead);
    return CURL_READFUNC_ABORT;
  }
  return size_t(read);
}

// Replies on the control connection count as the device answering.
size_t NoteReply(char*, size_t size, size_t count, void* context) {
  TransferOf(context).watch.NoteActivity();
  return size * count;
}

int OnProgress(void* context, curl_off_t, curl_off_t downNow, curl_off_t upTotal,
               curl_off_t upNow) {
  FtpTransfer& transfer = TransferOf(context);
  if (transfer.watch.CheckProgress(downNow + upNow)) return 1;
  if (!transfer.onPercent || upTotal <= 0) return 0;  // 0 until libcurl knows the size
  const int percent = int(std::clamp<curl_off_t>(upNow * 100 / upTotal, 0, 100));
  if (percent <= transfer.lastPercent) return 0;
  transfer.lastPercent = percent;
  return transfer.watch.Call([&] { transfer.onPercent(percent); }) ? 0 : 1;
}

// Our connections' sockets are tracked so that destruction can end the kept
// control connection at once.
using SocketSet = std::set<curl_socket_t>;

curl_socket_t OpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
#ifdef SOCK_CLOEXEC
  const int type = address->socktype | SOCK_CLOEXEC;
#else
  const int type = address->socktype;
#endif
  const curl_socket_t fd = ::socket(address->family, type, address->protocol);
  if (fd != CURL_SOCKET_BAD) static_cast<SocketSet*>(context)->insert(fd);
  return fd;
}

int CloseSocket(void* context, curl_socket_t socket) {
  static_cast<SocketSet*>(context)->erase(socket);
#ifdef _WIN32
  return ::closesocket(socket);
#else
  return ::close(socket);
#endif
}

void ShutdownSocket(curl_socket_t socket) {
#ifdef _WIN32
  ::shutdown(socket, SD_BOTH);
#else
  ::shutdown(socket, SHUT_RDWR);
#endif
}

// An empty remote path stays in the log-in directory. A leading "/" becomes
// "%2F", so libcurl sends "CWD /update" rather than "CWD update" (which is
// relative to the log-in directory).
QByteArray UploadUrl(const FtpUpload& upload) {
  QByteArray host = upload.remoteHost.toUtf8();
  if (host.contains(':')) host = '[' + host + ']';
  QByteArray url = "ftp://" + host + ':' + QByteArray::number(upload.port) + '/';
  QString directory = upload.remotePath;
  if (directory.startsWith(QLatin1Char('/'))) {
    url += "%2F";
    directory.remove(0, 1);
  }
  for (const QString& part : directory.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    url += QUrl::toPercentEncoding(part) + '/';
  return url + QUrl::toPercentEncoding(upload.remoteFile);
}

long WholeSeconds(int milliseconds) {
  return std::max(1L, (long(milliseconds) + 999) / 1000);
}

}  // namespace

struct CurlFtpClient::Impl {
  ~Impl() {
    // Ends the kept control connection without a log-off: a QUIT to a device
    // that is rebooting would wait for a reply that never comes.
    for (curl_socket_t socket : sockets) ShutdownSocket(socket);
    multi.reset();
    easy.reset();
  }

  void Prepare(const FtpUpload& upload, FtpTransfer& transfer, qint64 fileSize);

  SocketSet sockets;                        // outlives both handles
  CurlMultiHandle multi = MakeCurlMulti();  // holds the control connection after an upload
  CurlEasyHandle easy = MakeCurlEasy();
  std::function<bool()> abortCheck;
};

void CurlFtpClient::Impl::Prepare(const FtpUpload& upload, FtpTransfer& transfer, qint64 fileSize) {
  CURL* handle = easy.get();
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_URL, UploadUrl(upload).constData());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // libcurl's defaults are what the device expects: anonymous log-in,
  // passive mode, binary type, STOR replacing an existing file.
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(fileSize));
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadFromFile);
  curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
  SetCurlLocalAddress(handle, upload.localHost);
  // The watch ends the upload once the device stays silent (no reply, no
  // byte moved) for the time-out, in every phase. CONNECTTIMEOUT is not used:
  // libcurl counts it from the start of the transfer up to the data
  // connection, so a device that answers each command in time but takes
  // longer in all would fail.
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   WholeSeconds(upload.noResponseTimeoutMs));
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, NoteReply);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &sockets);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &sockets);
}

CurlFtpClient::CurlFtpClient() : impl_(std::make_unique<Impl>()) {}

CurlFtpClient::~CurlFtpClient() = default;

void CurlFtpClient::SetAbortCheck(std::function<bool()> check) {
  impl_->abortCheck = std::move(check);
}

std::unique_ptr<FtpClient> CurlFtpClient::Create(std::function<bool()> abortRequested) {
  auto client = std::make_unique<CurlFtpClient>();
  client->SetAbortCheck(std::move(abortRequested));
  return client;
}

void CurlFtpClient::Upload(const FtpUpload& upload,
                           const std::function<void(int percent)>& onPercent) {
  QFile file(upload.localFile);
  if (!file.open(QIODevice::ReadOnly))
    throw PlatformError(ErrorKind::Io, QStringLiteral("cannot read local file"));
  FtpTransfer transfer(upload.noResponseTimeoutMs, impl_->abortCheck);
  transfer.file = &file;
  transfer.onPercent = onPercent;
  impl_->Prepare(upload, transfer, file.size());
  CURL* easy = impl_->easy.get();
  const CURLcode code = RunCurlTransfer(impl_->multi.get(), easy);
  transfer.watch.RethrowCallbackError();
  if (code != CURLE_OK || transfer.watch.stop() != CurlStop::None) {
    CurlOutcome outcome = CollectCurlOutcome(easy, code, transfer.watch.stop());
    outcome.peer = QStringLiteral("device");
    outcome.localAddress = upload.localHost;
    outcome.remoteDir = upload.remotePath;
    throw ToPlatformError(outcome);
  }
  if (onPercent && transfer.lastPercent < 100) onPercent(100);
}
