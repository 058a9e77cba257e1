// WorkerThread and UiMailbox, the program's one way across threads: posts of
// one worker arrive in order on the UI thread while no worker waits for it,
// nothing runs after Close or after the mailbox is gone, and a stop request
// ends a worker that its owner then joins.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <gtest/gtest.h>

#include "platform/UiMailbox.h"
#include "platform/WorkerThread.h"
#include "support/PumpUntil.h"

namespace {

// Generous bound that only keeps a broken build from hanging the run.
constexpr int kHangGuardMs = 60000;

// Waits without serving events (the UI thread is "busy").
bool SpinUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(kHangGuardMs);
  while (!done()) {
    if (guard.hasExpired()) return false;
    std::this_thread::yield();
  }
  return true;
}

bool OnUiThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

class ScriptedWorker : public WorkerThread {
 public:
  explicit ScriptedWorker(std::function<void(ScriptedWorker&)> body) : body_(std::move(body)) {}
  ~ScriptedWorker() override { Stop(); }

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(ScriptedWorker&)> body_;
};

TEST(WorkerThreadTest, PostsOfEachWorkerArriveInOrderAndNoWorkerWaitsForTheUi) {
  constexpr int kWorkers = 8;
  constexpr int kPosts = 300;
  UiMailbox mailbox;
  std::map<int, std::vector<int>> applied;  // UI thread only
  std::vector<int> endedAfter(kWorkers, -1);
  bool offUiThread = false;
  std::atomic<int> executed{0};
  std::vector<std::unique_ptr<ScriptedWorker>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(std::make_unique<ScriptedWorker>([&, w](ScriptedWorker&) {
      for (int i = 0; i < kPosts; ++i) {
        mailbox.Post([&, w, i] {
          offUiThread |= !OnUiThread();
          applied[w].push_back(i);
        });
      }
      ++executed;
    }));
    workers.back()->SetOnEnded(
        [&, w] { mailbox.Post([&, w] { endedAfter[w] = int(applied[w].size()); }); });
  }
  for (auto& worker : workers) worker->Start();

  // The UI thread serves no event until every worker is through.
  ASSERT_TRUE(SpinUntil([&] { return executed == kWorkers; }));
  EXPECT_TRUE(applied.empty());
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (int e : endedAfter)
          if (e < 0) return false;
        return true;
      },
      kHangGuardMs));
  EXPECT_FALSE(offUiThread);
  std::vector<int> inOrder(kPosts);
  for (int i = 0; i < kPosts; ++i) inOrder[i] = i;
  for (int w = 0; w < kWorkers; ++w) {
    SCOPED_TRACE(w);
    EXPECT_EQ(applied[w], inOrder);
    EXPECT_EQ(endedAfter[w], kPosts);  // the end after the worker's last post
  }
  for (auto& worker : workers) worker->Join();
}

TEST(WorkerThreadTest, NothingRunsAfterCloseOrOnceTheMailboxIsGone) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "mailbox destroyed" : "mailbox closed");
    auto mailbox = std::make_unique<UiMailbox>();
    int ran = 0;
    ScriptedWorker worker([&](ScriptedWorker&) {
      for (int i = 0; i < 50; ++i) mailbox->Post([&] { ++ran; });
    });
    worker.Start();
    worker.Join();  // everything is queued, nothing applied yet
    if (destroy) {
      mailbox.reset();
    } else {
      mailbox->Close();
      mailbox->Post([&] { ++ran; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
  }
}

// A long queue of posts is applied in slices, with the event loop's timers
// (and repaints) between them, and in order all the same.
TEST(WorkerThreadTest, ALongQueueLetsTimersRunBetweenSlices) {
  constexpr int kPosts = 400;  // 0.2 ms each: far more than one slice
  UiMailbox mailbox;
  std::vector<int> applied;
  ScriptedWorker worker([&](ScriptedWorker&) {
    for (int i = 0; i < kPosts; ++i) {
      mailbox.Post([&, i] {
        applied.push_back(i);
        QThread::usleep(200);
      });
    }
  });
  worker.Start();
  worker.Join();
  int appliedWhenTimerRan = -1;
  QTimer::singleShot(0, [&] { appliedWhenTimerRan = int(applied.size()); });
  ASSERT_TRUE(PumpUntil([&] { return int(applied.size()) == kPosts; }, kHangGuardMs));
  EXPECT_GE(appliedWhenTimerRan, 0);
  EXPECT_LT(appliedWhenTimerRan, kPosts) << "the whole queue ran in one go";
  std::vector<int> inOrder(kPosts);
  for (int i = 0; i < kPosts; ++i) inOrder[i] = i;
  EXPECT_EQ(applied, inOrder);
}

// A call that ends the mailbox's owner ends the mailbox with it; the calls
// queued behind it do not run.
TEST(WorkerThreadTest, ACallMayDestroyTheMailbox) {
  auto mailbox = std::make_unique<UiMailbox>();
  int ran = 0;
  mailbox->Post([&] {
    ++ran;
    mailbox.reset();
  });
  mailbox->Post([&] { ++ran; });
  ASSERT_TRUE(PumpUntil([&] { return mailbox == nullptr; }, kHangGuardMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
}

TEST(WorkerThreadTest, AStopRequestEndsTheWorkAndTheOwnerJoinsIt) {
  std::atomic<bool> inside{false};
  std::atomic<bool> left{false};
  std::atomic<bool> endRan{false};
  {
    ScriptedWorker worker([&](ScriptedWorker& self) {
      inside = true;
      QDeadlineTimer guard(kHangGuardMs);
      while (!self.StopRequested() && !guard.hasExpired()) QThread::msleep(2);
      left = true;
      throw std::runtime_error("ended by its stop");  // still ends cleanly
    });
    worker.SetOnEnded([&] { endRan = true; });
    worker.Start();
    ASSERT_TRUE(SpinUntil([&] { return inside.load(); }));
    EXPECT_FALSE(left);
    worker.Stop();
    EXPECT_TRUE(left);  // joined: the work is over when Stop returns
    EXPECT_TRUE(endRan);
  }
  // A running worker destroyed by its owner is stopped and joined, too.
  std::atomic<bool> destroyedLeft{false};
  auto running = std::make_unique<ScriptedWorker>([&](ScriptedWorker& self) {
    while (!self.StopRequested()) QThread::msleep(2);
    destroyedLeft = true;
  });
  running->Start();
  running.reset();
  EXPECT_TRUE(destroyedLeft);
}

#if defined(__linux__)
// A worker yields to the UI thread: its nice value is above its creator's,
// and the creator's own priority is left as it was.
TEST(WorkerThreadTest, WorkerRunsAtALowerPriorityThanTheUiThread) {
  const auto niceOfThisThread = [] {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  };
  const int uiNice = niceOfThisThread();
  if (uiNice >= 19) GTEST_SKIP() << "the test runs at the lowest priority already";
  std::atomic<int> workerNice{uiNice};
  {
    ScriptedWorker worker([&](ScriptedWorker&) { workerNice = niceOfThisThread(); });
    worker.Start();
    worker.Join();
  }
  EXPECT_GT(workerNice.load(), uiNice);
  EXPECT_EQ(niceOfThisThread(), uiNice);
}
#endif

}  // namespace
