/*
 * Implements Post, GetToFile and PostStreaming over one reused libcurl easy handle driven through
 * a multi handle that keeps connections between requests. Each method builds an HttpTransfer on
 * its stack, and Prepare hands its address to every callback; the method then sets its own write
 * callback, which collects the body, writes the file or decodes text pieces. The callbacks report
 * activity and stops to the transfer's CurlTransferWatch and run user callbacks through it.
 * Perform calls the watch's RethrowCallbackError, then builds a CurlOutcome that each method
 * judges with Failed and throws as PlatformError.
 */
#include "platform/CurlHttpClient.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

#include "platform/CurlSupport.h"

namespace {

// Read size of a download, as the curl tool uses: fewer callbacks per megabyte.
constexpr long kReceiveBufferBytes = 100 * 1024;
// GetToFile follows at most this many redirects; libcurl fails the request on the next one.
constexpr long kMaxRedirects = 5;

// One request's state, shared by its callbacks (on the requesting thread).
struct HttpTransfer {
  HttpTransfer(CURL* handle, int noDataTimeoutMs, const std::function<bool()>& abortCheck)
      : easy(handle), watch(noDataTimeoutMs, abortCheck) {}

  // The status of the latest response libcurl has received, 0 before any; while a redirect is
  // followed it is the redirect's 3xx until the next response arrives.
  long Status() const {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  CURL* easy;
  CurlTransferWatch watch;
  QByteArray body;  // Post
  // Negative means no limit; only CollectBody checks it.
  qint64 maxBodyBytes = -1;
  QSaveFile* file = nullptr;  // GetToFile
  std::function<void(int)> onPercent;
  int lastPercent = -1;
  const HttpClient::StreamEvents* events = nullptr;  // PostStreaming
  QStringDecoder decoder{QStringDecoder::Utf8};      // keeps a character split between pieces
  // Set by OnConnected, so PostStreaming can tell a failed connection from a failure after
  // connecting.
  bool connected = false;
};

HttpTransfer& TransferOf(void* context) {
  return *static_cast<HttpTransfer*>(context);
}

size_t CollectBody(char* data, size_t size, size_t count, void* context) {
  HttpTransfer& transfer = TransferOf(context);
  const qint64 bytes = qint64(size * count);
  // With a limit of 1000, 900 bytes held and a 200-byte piece, 1100 exceeds it: the watch stops
  // with TooLarge and returning 0 makes libcurl end the transfer as a write error.
  if (transfer.maxBodyBytes >= 0 && transfer.body.size() + bytes > transfer.maxBodyBytes) {
    transfer.watch.Stop(CurlStop::TooLarge);
    return 0;
  }
  transfer.body.append(data, qsizetype(bytes));
  return size_t(bytes);
}

// An error page is never stored; the body of a redirect being followed is skipped.
size_t WriteToFile(char* data, size_t size, size_t count, void* context) {
  HttpTransfer& transfer = TransferOf(context);
  const qint64 bytes = qint64(size * count);
  const long status = transfer.Status();
  if (status >= 400) {
    transfer.watch.Stop(CurlStop::HttpStatus);
    return 0;
  }
  // A redirect's body is consumed but not written, so only the final answer reaches the file.
  if (status >= 300) return size_t(bytes);
  if (transfer.file->write(data, bytes) != bytes) {
    transfer.watch.Stop(CurlStop::LocalWrite);
    return 0;
  }
  return size_t(bytes);
}

size_t DeliverPiece(char* data, size_t size, size_t count, void* context) {
  HttpTransfer& transfer = TransferOf(context);
  const size_t bytes = size * count;
  if (transfer.Status() >= 400) {
    transfer.watch.Stop(CurlStop::HttpStatus);
    return 0;
  }
  // The decoder holds back an incomplete multi-byte character, so a piece may decode to nothing;
  // empty pieces are not delivered.
  const QString piece = transfer.decoder.decode(QByteArrayView(data, qsizetype(bytes)));
  const auto& onPiece = transfer.events->onPiece;
  // A user callback that fails through the watch ends the transfer by returning 0.
  if (!piece.isEmpty() && onPiece && !transfer.watch.Call([&] { onPiece(piece); })) return 0;
  return bytes;
}

size_t NoteHeader(char*, size_t size, size_t count, void* context) {
  TransferOf(context).watch.NoteActivity();
  return size * count;
}

int OnProgress(void* context, curl_off_t downTotal, curl_off_t downNow, curl_off_t,
               curl_off_t upNow) {
  HttpTransfer& transfer = TransferOf(context);
  // CheckProgress gets the bytes moved both ways; true (silence or abort) returns 1, which makes
  // libcurl abort.
  if (transfer.watch.CheckProgress(downNow + upNow)) return 1;
  if (!transfer.onPercent || downTotal <= 0) return 0;
  const long status = transfer.Status();
  // Only a 2xx answer's progress counts, so a redirect's body does not advance the percentage.
  if (status < 200 || status >= 300) return 0;
  // downNow 500 of downTotal 2000 gives 25; a repeated 25 is skipped, so each value is reported at
  // most once.
  const int percent = int(std::clamp<curl_off_t>(downNow * 100 / downTotal, 0, 100));
  if (percent <= transfer.lastPercent) return 0;
  transfer.lastPercent = percent;
  return transfer.watch.Call([&] { transfer.onPercent(percent); }) ? 0 : 1;
}

// libcurl calls this once the connection is made, before the request is sent; returning ABORT ends
// the transfer.
int OnConnected(void* context, char*, char*, int, int) {
  HttpTransfer& transfer = TransferOf(context);
  transfer.connected = true;
  const auto& onConnection = transfer.events->onConnection;
  if (onConnection &&
      !transfer.watch.Call([&] { onConnection(ConnectionEvent::Connected, QString()); }))
    return CURL_PREREQFUNC_ABORT;
  return CURL_PREREQFUNC_OK;
}

bool Failed(const CurlOutcome& outcome) {
  return outcome.code != CURLE_OK || outcome.stop != CurlStop::None;
}

// Failures in which the peer ended a connection that had been made.
bool PeerDropped(const CurlOutcome& outcome) {
  switch (outcome.code) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      // A stop set by this code (abort, silence, HTTP status) is not the peer dropping the
      // connection.
      return outcome.stop == CurlStop::None;
    default:
      return false;
  }
}

void Report(const HttpClient::StreamEvents& events, ConnectionEvent event, const QString& error) {
  if (events.onConnection) events.onConnection(event, error);
}

}  // namespace

struct CurlHttpClient::Impl {
  CurlMultiHandle multi = MakeCurlMulti();  // holds the connections between requests
  CurlEasyHandle easy = MakeCurlEasy();
  std::function<bool()> abortCheck;

  // Clears the previous request's options and sets what every request shares.
  void Prepare(const QString& url, HttpTransfer& transfer) {
    CURL* handle = easy.get();
    // Resetting clears the previous request's options but keeps the handle's connections; the
    // write callback is left to each method.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, NoteHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  }

  // Runs the request; an error status counts as a failure.
  CurlOutcome Perform(HttpTransfer& transfer) {
    const CURLcode code = RunCurlTransfer(multi.get(), easy.get());
    transfer.watch.RethrowCallbackError();
    return CollectHttpOutcome(easy.get(), code, transfer.watch.stop());
  }
};

CurlHttpClient::CurlHttpClient() : impl_(std::make_unique<Impl>()) {}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::SetAbortCheck(std::function<bool()> check) {
  impl_->abortCheck = std::move(check);
}

std::unique_ptr<HttpClient> CurlHttpClient::Create(std::function<bool()> abortRequested) {
  auto client = std::make_unique<CurlHttpClient>();
  client->SetAbortCheck(std::move(abortRequested));
  return client;
}

QByteArray CurlHttpClient::Post(const QString& url, int timeoutMs, qint64 maxBodyBytes) {
  CURL* easy = impl_->easy.get();
  // Post has no silence limit of its own (0) and bounds the whole request with CURLOPT_TIMEOUT_MS;
  // a negative timeoutMs becomes 0, which libcurl takes as no limit.
  HttpTransfer transfer(easy, 0, impl_->abortCheck);
  transfer.maxBodyBytes = maxBodyBytes;
  impl_->Prepare(url, transfer);
  SetCurlEmptyPost(easy);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max(timeoutMs, 0)));
  // Refuses an announced size above the limit before any of the body arrives.
  if (maxBodyBytes >= 0)
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CollectBody);
  const CurlOutcome outcome = impl_->Perform(transfer);
  if (Failed(outcome)) throw ToPlatformError(outcome);
  return transfer.body;
}

void CurlHttpClient::GetToFile(const QString& url, const QString& localFile, int noDataTimeoutMs,
                               const std::function<void(int percent)>& onPercent) {
  // QSaveFile writes to a temporary file beside `localFile` and replaces it
  // only on commit; without commit the temporary file is removed.
  QSaveFile file(localFile);
  if (!file.open(QIODevice::WriteOnly)) {
    // The message tells a missing folder apart from an unwritable file.
    const bool folderExists = QFileInfo(QFileInfo(localFile).absolutePath()).isDir();
    throw PlatformError(ErrorKind::Io, folderExists ? QStringLiteral("cannot write local file")
                                                    : QStringLiteral("folder missing"));
  }
  CURL* easy = impl_->easy.get();
  HttpTransfer transfer(easy, noDataTimeoutMs, impl_->abortCheck);
  transfer.file = &file;
  transfer.onPercent = onPercent;
  impl_->Prepare(url, transfer);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
  CurlOutcome outcome = impl_->Perform(transfer);
  // A completed answer that is not 2xx, such as a 3xx without a location, counts as failed; its
  // body was skipped, so committing would store an empty file.
  if (!Failed(outcome) && (outcome.httpStatus < 200 || outcome.httpStatus >= 300))
    outcome.stop = CurlStop::HttpStatus;
  if (Failed(outcome)) {
    // Removes the temporary file, leaving any existing localFile untouched.
    file.cancelWriting();
    throw ToPlatformError(outcome);
  }
  if (!file.commit()) throw PlatformError(ErrorKind::Io, QStringLiteral("cannot write local file"));
  // Sends the final 100 once when progress never reached it, as when the size was unknown.
  if (onPercent && transfer.lastPercent < 100) onPercent(100);
}

void CurlHttpClient::PostStreaming(const QString& url, const QString& localHost,
                                   int noDataTimeoutMs, const StreamEvents& events) {
  CURL* easy = impl_->easy.get();
  HttpTransfer transfer(easy, noDataTimeoutMs, impl_->abortCheck);
  transfer.events = &events;
  impl_->Prepare(url, transfer);
  SetCurlEmptyPost(easy);
  SetCurlLocalAddress(easy, localHost);
  // A connection of its own that ends with the answer, so the answer's end
  // is the peer's disconnection.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DeliverPiece);
  CurlOutcome outcome = impl_->Perform(transfer);
  outcome.localAddress = localHost;
  // Success means the peer ended the answer, so it is reported as a disconnection without an
  // error.
  if (!Failed(outcome)) {
    Report(events, ConnectionEvent::Disconnected, QString());
    return;
  }
  const PlatformError error = ToPlatformError(outcome);
  // An abort before connecting reports nothing; after connecting, only a peer drop is reported,
  // and other failures such as an HTTP error status or a failed user callback only throw.
  if (!transfer.connected && error.kind() != ErrorKind::Aborted)
    Report(events, ConnectionEvent::ConnectFailed, error.message());
  else if (PeerDropped(outcome))
    Report(events, ConnectionEvent::Disconnected, error.message());
  throw error;
}
