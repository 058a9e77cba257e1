/*
 * Wraps libcurl for the transfer adapters: one-time global set-up, owning handle factories, a
 * single-handle transfer loop, option helpers, and the mapping of results to PlatformError.
 * CurlTransferWatch, fed from a progress callback, records the first reason our own code stopped a
 * transfer and keeps any exception a caller's callback threw. Afterwards CollectCurlOutcome or
 * CollectHttpOutcome combines that reason with libcurl's code, the OS errno and the HTTP status.
 * ToPlatformError turns the combination into one short message and kind.
 */
#include "platform/CurlSupport.h"

#include <cerrno>
#include <mutex>

namespace {

// Longest wait inside the transfer loop: the abort check and the no-data
// watch run at least this often.
constexpr int kTickMs = 100;

QString NoAnswer(const QString& peer) {
  return peer.isEmpty() ? QStringLiteral("no answer") : QStringLiteral("no answer from ") + peer;
}

// A connect() that failed, told apart by the OS error.
PlatformError ConnectError(const CurlOutcome& outcome) {
  // Only connect failures reach here; ETIMEDOUT becomes a time-out naming the peer, any other
  // errno a generic Network error.
  switch (outcome.osErrno) {
    case ECONNREFUSED:
      return PlatformError(ErrorKind::Network, QStringLiteral("connection refused"));
    case EHOSTUNREACH:
    case ENETUNREACH:
      return PlatformError(ErrorKind::Network, QStringLiteral("host unreachable"));
    case ETIMEDOUT:
      return PlatformError(ErrorKind::Timeout, NoAnswer(outcome.peer));
    default:
      return PlatformError(ErrorKind::Network, QStringLiteral("cannot connect"));
  }
}

// Transfers that our own callbacks ended.
PlatformError StopError(const CurlOutcome& outcome) {
  // Aborted, CallbackFailed and None all end in the Aborted kind with "stopped".
  switch (outcome.stop) {
    case CurlStop::NoData:
      return PlatformError(ErrorKind::Timeout, NoAnswer(outcome.peer));
    case CurlStop::TooLarge:
      return PlatformError(ErrorKind::TooLarge, QStringLiteral("answer too large"));
    case CurlStop::HttpStatus:
      return PlatformError(ErrorKind::Protocol,
                           QStringLiteral("HTTP status %1").arg(outcome.httpStatus));
    case CurlStop::LocalRead:
      return PlatformError(ErrorKind::Io, QStringLiteral("cannot read local file"));
    case CurlStop::LocalWrite:
      return PlatformError(ErrorKind::Io, QStringLiteral("cannot write local file"));
    case CurlStop::Aborted:
    case CurlStop::CallbackFailed:
    case CurlStop::None:
      break;
  }
  return PlatformError(ErrorKind::Aborted, QStringLiteral("stopped"));
}

}  // namespace

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait until one of them has finished the set-up.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasyHandle MakeCurlEasy() {
  EnsureCurlGlobalInit();
  CurlEasyHandle easy(curl_easy_init());
  // A null easy handle from libcurl becomes a thrown PlatformError rather than an empty handle.
  if (!easy) throw PlatformError(ErrorKind::Io, QStringLiteral("cannot start the network client"));
  return easy;
}

CurlMultiHandle MakeCurlMulti() {
  EnsureCurlGlobalInit();
  CurlMultiHandle multi(curl_multi_init());
  if (!multi) throw PlatformError(ErrorKind::Io, QStringLiteral("cannot start the network client"));
  return multi;
}

CurlTransferWatch::CurlTransferWatch(int noDataTimeoutMs, std::function<bool()> abortCheck)
    : noDataTimeout_(noDataTimeoutMs),
      abortCheck_(std::move(abortCheck)),
      lastActivity_(Clock::now()) {}

void CurlTransferWatch::NoteActivity() {
  lastActivity_ = Clock::now();
}

// Returns true at once when a reason is already recorded. Moving bytes reset the clock. With a
// 2000 ms time-out, an unchanged count 2100 ms after the last activity sets NoData. A zero or
// negative time-out disables that check.
bool CurlTransferWatch::CheckProgress(curl_off_t movedBytes) {
  if (stop_ != CurlStop::None) return true;
  if (AbortRequested()) {
    Stop(CurlStop::Aborted);
    return true;
  }
  if (movedBytes != lastMoved_) {
    lastMoved_ = movedBytes;
    NoteActivity();
  } else if (noDataTimeout_.count() > 0 && Clock::now() - lastActivity_ > noDataTimeout_) {
    Stop(CurlStop::NoData);
  }
  return stop_ != CurlStop::None;
}

// A throwing abort check records the exception and CallbackFailed directly and reports an abort;
// Stop then cannot replace CallbackFailed with Aborted.
bool CurlTransferWatch::AbortRequested() {
  if (!abortCheck_) return false;
  try {
    return abortCheck_();
  } catch (...) {
    callbackError_ = std::current_exception();
    stop_ = CurlStop::CallbackFailed;
    return true;
  }
}

void CurlTransferWatch::Stop(CurlStop reason) {
  // The first reason wins, so later reasons never overwrite why the transfer first stopped.
  if (stop_ == CurlStop::None) stop_ = reason;
}

bool CurlTransferWatch::Call(const std::function<void()>& callback) {
  try {
    callback();
  } catch (...) {
    callbackError_ = std::current_exception();
    stop_ = CurlStop::CallbackFailed;
    return false;
  }
  // Counts only after a callback returns, so time spent inside it is never taken as the peer's
  // silence.
  NoteActivity();
  return true;
}

void CurlTransferWatch::RethrowCallbackError() const {
  if (callbackError_) std::rethrow_exception(callbackError_);
}

CURLcode RunCurlTransfer(CURLM* multi, CURL* easy) {
  // A failed add or perform is reported as CURLE_OUT_OF_MEMORY, the only code this loop invents.
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    // Once nothing runs, the queued messages are drained and only the DONE message for this easy
    // handle sets the result; with none, CURLE_OK stands.
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
          result = message->data.result;
      break;
    }
    // Waits at most kTickMs, so perform, and with it the progress callback, runs often enough to
    // notice aborts and silence.
    curl_multi_poll(multi, nullptr, 0, kTickMs, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

void SetCurlLocalAddress(CURL* easy, const QString& localAddress) {
  // An empty address leaves libcurl free to use any local address.
  if (localAddress.isEmpty()) return;
  // "host!" makes libcurl take the text as an address, never as an interface name.
  const QByteArray option = "host!" + localAddress.toUtf8();
  curl_easy_setopt(easy, CURLOPT_INTERFACE, option.constData());  // libcurl copies it
}

CurlOutcome CollectCurlOutcome(CURL* easy, CURLcode code, CurlStop stop) {
  CurlOutcome outcome;
  outcome.code = code;
  outcome.stop = stop;
  // peer, localAddress and remoteDir stay empty for the caller to fill before ToPlatformError.
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &outcome.osErrno);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.httpStatus);
  return outcome;
}

CurlOutcome CollectHttpOutcome(CURL* easy, CURLcode code, CurlStop stop) {
  CurlOutcome outcome = CollectCurlOutcome(easy, code, stop);
  // Only a clean transfer is reclassified: a 404 with CURLE_OK becomes HttpStatus, reported as
  // "HTTP status 404".
  if (code == CURLE_OK && outcome.stop == CurlStop::None && outcome.httpStatus >= 400)
    outcome.stop = CurlStop::HttpStatus;
  return outcome;
}

void SetCurlEmptyPost(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // Without a size libcurl would read the body from standard input.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
}

PlatformError ToPlatformError(const CurlOutcome& outcome) {
  // A stop of our own outranks libcurl's code: a body refused by a write callback reaches here as
  // CURLE_WRITE_ERROR but is reported as "answer too large", not as a local-file error.
  if (outcome.stop != CurlStop::None) return StopError(outcome);
  switch (outcome.code) {
    case CURLE_COULDNT_CONNECT:
      return ConnectError(outcome);
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return PlatformError(ErrorKind::Timeout, NoAnswer(outcome.peer));
    case CURLE_INTERFACE_FAILED:
      return PlatformError(ErrorKind::Network,
                           QStringLiteral("cannot use local address %1").arg(outcome.localAddress));
    case CURLE_COULDNT_RESOLVE_HOST:
      return PlatformError(ErrorKind::Network, QStringLiteral("unknown host"));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return PlatformError(ErrorKind::Network, QStringLiteral("bad address"));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return PlatformError(ErrorKind::Network, QStringLiteral("connection lost"));
    case CURLE_PARTIAL_FILE:
      return PlatformError(ErrorKind::Network, QStringLiteral("transfer cut short"));
    case CURLE_GOT_NOTHING:
      return PlatformError(ErrorKind::Protocol, QStringLiteral("empty answer"));
    case CURLE_LOGIN_DENIED:
      return PlatformError(ErrorKind::Refused, QStringLiteral("log-in refused"));
    // Refused is kept for the log-in; a refused directory or store is the
    // peer's error answer to a command.
    case CURLE_REMOTE_ACCESS_DENIED:
      // remoteDir fills the message; it is empty unless the caller set it.
      return PlatformError(ErrorKind::Protocol,
                           QStringLiteral("directory %1 missing").arg(outcome.remoteDir));
    case CURLE_UPLOAD_FAILED:
      return PlatformError(ErrorKind::Protocol, QStringLiteral("upload refused"));
    case CURLE_FILESIZE_EXCEEDED:
      return PlatformError(ErrorKind::TooLarge, QStringLiteral("answer too large"));
    case CURLE_TOO_MANY_REDIRECTS:
      return PlatformError(ErrorKind::Protocol, QStringLiteral("too many redirects"));
    case CURLE_READ_ERROR:
      return PlatformError(ErrorKind::Io, QStringLiteral("cannot read local file"));
    case CURLE_WRITE_ERROR:
      return PlatformError(ErrorKind::Io, QStringLiteral("cannot write local file"));
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_PORT_FAILED:
      return PlatformError(ErrorKind::Protocol, QStringLiteral("unexpected reply"));
    case CURLE_ABORTED_BY_CALLBACK:
      return PlatformError(ErrorKind::Aborted, QStringLiteral("stopped"));
    default:
      // Any other code keeps libcurl's own description under the Network kind.
      return PlatformError(ErrorKind::Network, QString::fromUtf8(curl_easy_strerror(outcome.code)));
  }
}
