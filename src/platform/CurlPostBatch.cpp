/*
 * Runs bodiless POSTs from a mutex-guarded queue on one libcurl multi handle, driven by a worker
 * thread. Post appends a Request and wakes the multi handle. Run moves up to maxParallel requests
 * into Transfers keyed by their easy handle, drives them with curl_multi_perform, and passes each
 * finished one through AnswerOf and Deliver to its callback. The destructor sets stopping, empties
 * the queue, then wakes and joins the thread.
 */
#include "platform/CurlPostBatch.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "platform/CurlSupport.h"

namespace {

// Longest sleep of the loop when nothing happens: a stop request or a new
// request wakes it at once (curl_multi_wakeup), this is only a safety net.
constexpr int kIdleWaitMs = 1000;

struct Request {
  QByteArray url;
  int timeoutMs = 0;
  qint64 maxBodyBytes = -1;
  HttpPostBatch::Done done;
};

// Kept behind a unique_ptr, so the pointer given to libcurl as write data stays valid after it
// moves into running.
struct Transfer {
  Request request;
  CurlEasyHandle easy;
  QByteArray body;
  CurlStop stop = CurlStop::None;
};

// With maxBodyBytes 1000, a 900-byte body and a 200-byte chunk, 1100 exceeds the limit, so
// TooLarge is set and returning 0 ends the transfer; a negative limit never stops it.
size_t Collect(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const qint64 bytes = qint64(size * count);
  const qint64 limit = transfer.request.maxBodyBytes;
  if (limit >= 0 && transfer.body.size() + bytes > limit) {
    transfer.stop = CurlStop::TooLarge;
    return 0;  // libcurl ends the transfer with a write error
  }
  transfer.body.append(data, bytes);
  return size * count;
}

void Configure(Transfer& transfer) {
  CURL* easy = transfer.easy.get();
  const Request& r = transfer.request;
  curl_easy_setopt(easy, CURLOPT_URL, r.url.constData());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  SetCurlEmptyPost(easy);
  // A negative timeout becomes 0, which libcurl takes as no overall limit.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max(r.timeoutMs, 0)));
  // Refuses an announced size above the limit before any of the body arrives.
  if (r.maxBodyBytes >= 0)
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
}

// An HTTP status of 400 or more counts as a failure too; the body moves out only on success.
HttpPostBatch::Answer AnswerOf(Transfer& transfer, CURLcode code) {
  HttpPostBatch::Answer answer;
  const CurlOutcome outcome = CollectHttpOutcome(transfer.easy.get(), code, transfer.stop);
  if (outcome.code != CURLE_OK || outcome.stop != CurlStop::None)
    answer.error = ToPlatformError(outcome);
  else
    answer.body = std::move(transfer.body);
  return answer;
}

HttpPostBatch::Answer NotStarted() {
  HttpPostBatch::Answer answer;
  answer.error = PlatformError(ErrorKind::Io, QStringLiteral("cannot start the network client"));
  return answer;
}

// A caller's callback must not end the batch's thread.
void Deliver(const HttpPostBatch::Done& done, HttpPostBatch::Answer answer) {
  if (!done) return;
  try {
    done(std::move(answer));
  } catch (...) {
  }
}

}  // namespace

struct CurlPostBatch::Impl {
  // A parallel count of zero or less still allows one transfer; a throw from MakeCurlMulti ends
  // construction before any thread starts.
  explicit Impl(int parallel) : maxParallel(size_t(std::max(parallel, 1))) {}

  void Run();
  // Moves queued requests into running transfers; false once stopping.
  bool StartQueued();
  void FinishDone();

  const size_t maxParallel;
  CurlMultiHandle multi = MakeCurlMulti();
  std::mutex mutex;  // guards queue and stopping
  std::deque<Request> queue;
  bool stopping = false;
  // The batch thread's own: transfers by their easy handle.
  std::map<CURL*, std::unique_ptr<Transfer>> running;
};

// Handles are made outside the lock so Post never waits on libcurl; with maxParallel 4, three
// running and five queued, one request is taken. A request that cannot start gets NotStarted at
// once.
bool CurlPostBatch::Impl::StartQueued() {
  std::deque<Request> taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return false;
    while (running.size() + taken.size() < maxParallel && !queue.empty()) {
      taken.push_back(std::move(queue.front()));
      queue.pop_front();
    }
  }
  for (Request& request : taken) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    try {
      transfer->easy = MakeCurlEasy();
    } catch (const PlatformError&) {
      Deliver(transfer->request.done, NotStarted());
      continue;
    }
    Configure(*transfer);
    CURL* easy = transfer->easy.get();
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
      Deliver(transfer->request.done, NotStarted());
      continue;
    }
    running.emplace(easy, std::move(transfer));
  }
  return true;
}

void CurlPostBatch::Impl::FinishDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto it = running.find(message->easy_handle);
    if (it == running.end()) continue;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    running.erase(it);
    const CURLcode code = message->data.result;  // `message` is void after the removal
    curl_multi_remove_handle(multi.get(), transfer->easy.get());
    Deliver(transfer->request.done, AnswerOf(*transfer, code));
  }
}

// The wait is skipped while stopping or while queued work fits a free slot. Once StartQueued sees
// stopping, running handles are removed and freed with no callback.
void CurlPostBatch::Impl::Run() {
  while (StartQueued()) {
    int active = 0;
    curl_multi_perform(multi.get(), &active);
    FinishDone();
    {
      // Requests that came while the transfers ran start before the wait.
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping || (!queue.empty() && running.size() < maxParallel)) continue;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kIdleWaitMs, nullptr);
  }
  for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi.get(), easy);
  running.clear();
}

CurlPostBatch::CurlPostBatch(int maxParallel) : impl_(std::make_unique<Impl>(maxParallel)) {
  // The destructor joins this thread before impl_ is destroyed.
  thread_ = std::thread([impl = impl_.get()] { impl->Run(); });
}

CurlPostBatch::~CurlPostBatch() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
    impl_->queue.clear();
  }
  curl_multi_wakeup(impl_->multi.get());
  thread_.join();
}

void CurlPostBatch::Post(const QString& url, int timeoutMs, qint64 maxBodyBytes, Done done) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // After stopping, a request is dropped and its done never runs.
    if (impl_->stopping) return;
    impl_->queue.push_back(Request{url.toUtf8(), timeoutMs, maxBodyBytes, std::move(done)});
  }
  curl_multi_wakeup(impl_->multi.get());
}
