// WorkerThread and UiThreadGate: order of calls, self-deletion, shutdown
// through Close(), many workers at once, nested event loops.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/UiThreadGate.h"
#include "platform/WorkerThread.h"

namespace {

// Generous bound that only keeps a broken build from hanging the run.
constexpr int kHangGuardMs = 60000;

// Serves the UI thread's events until `done` holds; false if the guard expired.
bool PumpUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(kHangGuardMs);
  QTimer tick;  // wakes the loop so that `done` is looked at again
  tick.start(5);
  while (!done()) {
    if (guard.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Waits without serving events (the UI thread is "busy").
bool SpinUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(kHangGuardMs);
  while (!done()) {
    if (guard.hasExpired()) return false;
    std::this_thread::yield();
  }
  return true;
}

class Log {
 public:
  void Add(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A worker whose Execute is a lambda; tells when it is destroyed and where.
class ScriptedWorker : public WorkerThread {
 public:
  using Body = std::function<void(ScriptedWorker&)>;
  ScriptedWorker(UiThreadGate& gate, Body body, std::function<void()> onDestroyed = {})
      : WorkerThread(gate), body_(std::move(body)), onDestroyed_(std::move(onDestroyed)) {}
  ~ScriptedWorker() override {
    if (onDestroyed_) onDestroyed_();
  }
  using WorkerThread::Synchronize;
  using WorkerThread::Terminating;

 protected:
  void Execute() override { body_(*this); }

 private:
  Body body_;
  std::function<void()> onDestroyed_;
};

bool OnUiThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

TEST(WorkerThreadTest, CallsRunInOrderOnTheUiThreadAndTheWorkerWaits) {
  UiThreadGate gate;
  Log log;
  std::atomic<bool> destroyed{false};
  int writtenByUi = 0;  // no lock: the worker reads it only after its Synchronize returned

  auto* worker = new ScriptedWorker(
      gate,
      [&](ScriptedWorker& self) {
        log.Add(OnUiThread() ? "execute on UI thread" : "execute");
        const bool ran = self.Synchronize([&] {
          log.Add(OnUiThread() ? "sync 1" : "sync 1 off the UI thread");
          writtenByUi = 42;
        });
        log.Add("after sync 1: " + std::to_string(ran) + " " + std::to_string(writtenByUi));
        self.Synchronize([&] { log.Add("sync 2"); });
        log.Add(self.Terminating() ? "terminating" : "execute end");
      },
      [&] {
        log.Add(OnUiThread() ? "destroyed" : "destroyed off the UI thread");
        destroyed = true;
      });
  worker->SetFreeOnTerminate(true);
  worker->SetOnTerminate(
      [&](WorkerThread&) { log.Add(OnUiThread() ? "terminate" : "terminate off the UI thread"); });
  worker->Start();

  ASSERT_TRUE(PumpUntil([&] { return destroyed.load(); }));
  const std::vector<std::string> expected{
      "execute", "sync 1", "after sync 1: 1 42", "sync 2", "execute end", "terminate", "destroyed"};
  EXPECT_EQ(log.Entries(), expected);
  gate.Close();
  EXPECT_TRUE(gate.WaitForWorkers(kHangGuardMs));
}

TEST(WorkerThreadTest, ErrorsReachTheWorkerAndTheEndNotificationStillComes) {
  UiThreadGate gate;
  Log log;
  bool terminated = false;
  auto* worker = new ScriptedWorker(gate, [&](ScriptedWorker& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("refused on the UI thread"); });
      log.Add("no error");
    } catch (const std::runtime_error& e) {
      log.Add(std::string("caught: ") + e.what());
    }
    throw std::runtime_error("work failed");
  });
  worker->SetOnTerminate([&](WorkerThread&) {
    log.Add("terminate");
    terminated = true;
  });
  worker->Start();

  ASSERT_TRUE(PumpUntil([&] { return terminated; }));
  delete worker;  // not FreeOnTerminate: the owner deletes it once it has ended
  EXPECT_EQ(log.Entries(),
            (std::vector<std::string>{"caught: refused on the UI thread", "terminate"}));
  gate.Close();
  EXPECT_TRUE(gate.WaitForWorkers(kHangGuardMs));
}

TEST(WorkerThreadTest, RunOnUiThreadRunsDirectlyOnTheUiThreadUntilClosed) {
  UiThreadGate gate;
  int runs = 0;
  EXPECT_TRUE(gate.RunOnUiThread([&] { ++runs; }));
  EXPECT_EQ(runs, 1);  // ran at once, no event loop involved
  gate.Close();
  EXPECT_FALSE(gate.IsOpen());
  EXPECT_FALSE(gate.RunOnUiThread([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST(WorkerThreadTest, CloseReleasesAWaitingWorkerWithoutRunningItsCall) {
  UiThreadGate gate;
  std::atomic<bool> reached{false}, destroyed{false}, callRan{false};
  std::atomic<int> syncResult{-1}, terminatingAfter{-1};
  bool terminated = false;
  std::thread::id destroyedOn;

  auto* worker = new ScriptedWorker(
      gate,
      [&](ScriptedWorker& self) {
        reached = true;
        syncResult = self.Synchronize([&] { callRan = true; });
        terminatingAfter = self.Terminating();
      },
      [&] {
        destroyedOn = std::this_thread::get_id();
        destroyed = true;
      });
  worker->SetFreeOnTerminate(true);
  worker->SetOnTerminate([&](WorkerThread&) { terminated = true; });
  worker->Start();

  // The UI thread serves no events here, so the worker's call stays queued.
  ASSERT_TRUE(SpinUntil([&] { return reached.load(); }));
  QThread::msleep(20);  // lets the call get queued; either way it must not run
  gate.Close();
  ASSERT_TRUE(gate.WaitForWorkers(kHangGuardMs));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();

  EXPECT_EQ(syncResult, 0);
  EXPECT_FALSE(callRan);
  EXPECT_EQ(terminatingAfter, 1);
  EXPECT_FALSE(terminated);
  EXPECT_TRUE(destroyed);
  EXPECT_NE(destroyedOn, std::this_thread::get_id());  // freed on its own thread after Close
}

TEST(WorkerThreadTest, AWorkerEndingAfterCloseGetsNoEndNotification) {
  UiThreadGate gate;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> destroyed{false};
  std::atomic<int> syncResult{-1};
  bool terminated = false;

  auto* worker = new ScriptedWorker(
      gate,
      [&](ScriptedWorker& self) {
        released.wait();  // stands for a blocking network call
        syncResult = self.Synchronize([] {});
      },
      [&] { destroyed = true; });
  worker->SetFreeOnTerminate(true);
  worker->SetOnTerminate([&](WorkerThread&) { terminated = true; });
  worker->Start();

  gate.Close();
  EXPECT_FALSE(gate.WaitForWorkers(10));  // still inside its blocking call
  release.set_value();
  ASSERT_TRUE(gate.WaitForWorkers(kHangGuardMs));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();

  EXPECT_EQ(syncResult, 0);
  EXPECT_FALSE(terminated);
  EXPECT_TRUE(destroyed);
}

TEST(WorkerThreadTest, AWorkerOutlivingTheGateObjectEndsQuietly) {
  // main() destroys the gate while a straggler may still block; when it wakes
  // it must find the gate closed instead of touching a destroyed object.
  auto* gate = new UiThreadGate;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> destroyed{false};
  std::atomic<int> syncResult{-1}, terminating{-1};

  auto* worker = new ScriptedWorker(
      *gate,
      [&](ScriptedWorker& self) {
        released.wait();
        syncResult = self.Synchronize([] {});
        terminating = self.Terminating();
      },
      [&] { destroyed = true; });
  worker->SetFreeOnTerminate(true);
  worker->SetOnTerminate([](WorkerThread&) { ADD_FAILURE() << "end notification after close"; });
  worker->Start();

  gate->Close();
  EXPECT_FALSE(gate->WaitForWorkers(10));
  delete gate;
  release.set_value();
  ASSERT_TRUE(SpinUntil([&] { return destroyed.load(); }));
  EXPECT_EQ(syncResult, 0);
  EXPECT_EQ(terminating, 1);
}

TEST(WorkerThreadTest, ManyWorkersHaveEveryCallAppliedInOrder) {
  constexpr int kWorkers = 40;
  constexpr int kCalls = 100;
  UiThreadGate gate;
  std::vector<std::vector<int>> applied(kWorkers);  // UI thread only
  std::vector<int> appliedAtEnd(kWorkers, -1);
  std::atomic<int> refused{0};
  int ended = 0;

  for (int w = 0; w < kWorkers; ++w) {
    auto* worker = new ScriptedWorker(gate, [&, w](ScriptedWorker& self) {
      for (int i = 0; i < kCalls; ++i) {
        if (!self.Synchronize([&, w, i] { applied[w].push_back(i); })) ++refused;
      }
    });
    worker->SetFreeOnTerminate(true);
    worker->SetOnTerminate([&, w](WorkerThread&) {
      appliedAtEnd[w] = static_cast<int>(applied[w].size());
      ++ended;
    });
    worker->Start();
  }

  ASSERT_TRUE(PumpUntil([&] { return ended == kWorkers; }));
  EXPECT_EQ(refused, 0);
  std::vector<int> inOrder(kCalls);
  for (int i = 0; i < kCalls; ++i) inOrder[i] = i;
  for (int w = 0; w < kWorkers; ++w) {
    SCOPED_TRACE("worker " + std::to_string(w));
    EXPECT_EQ(applied[w], inOrder);
    EXPECT_EQ(appliedAtEnd[w], kCalls);  // the end came after the last call
  }
  gate.Close();
  EXPECT_TRUE(gate.WaitForWorkers(kHangGuardMs));
}

TEST(WorkerThreadTest, CallsAreServedWhileANestedEventLoopRuns) {
  // A modal dialog opened by one worker's call runs a nested event loop; the
  // other workers' calls and end notifications must still be served in it.
  UiThreadGate gate;
  Log log;
  bool firstEnded = false;

  auto* second = new ScriptedWorker(gate, [&](ScriptedWorker& self) {
    for (int i = 0; i < 10; ++i) self.Synchronize([&] { log.Add("second"); });
  });
  second->SetFreeOnTerminate(true);

  QEventLoop* dialogLoop = nullptr;
  second->SetOnTerminate([&](WorkerThread&) {
    log.Add("second ended");
    if (dialogLoop) dialogLoop->quit();
  });

  auto* first = new ScriptedWorker(gate, [&](ScriptedWorker& self) {
    self.Synchronize([&] {
      log.Add("dialog open");
      QEventLoop loop;
      dialogLoop = &loop;
      second->Start();
      loop.exec();
      dialogLoop = nullptr;
      log.Add("dialog closed");
    });
  });
  first->SetFreeOnTerminate(true);
  first->SetOnTerminate([&](WorkerThread&) { firstEnded = true; });
  first->Start();

  ASSERT_TRUE(PumpUntil([&] { return firstEnded; }));
  std::vector<std::string> expected{"dialog open"};
  expected.insert(expected.end(), 10, "second");
  expected.push_back("second ended");
  expected.push_back("dialog closed");
  EXPECT_EQ(log.Entries(), expected);
  gate.Close();
  EXPECT_TRUE(gate.WaitForWorkers(kHangGuardMs));
}

namespace {

// The end of main() with two workers that never finish: one blocked for
// good, one that keeps calling Synchronize. Ends the process with exit code 7.
[[noreturn]] void EndProcessLikeMain() {
  auto* gate = new UiThreadGate;  // main() holds it on its stack
  std::atomic<int> calls{0};
  auto* blocked = new ScriptedWorker(*gate, [](ScriptedWorker&) {
    std::promise<void> never;
    never.get_future().wait();
  });
  auto* chatty = new ScriptedWorker(*gate, [&calls](ScriptedWorker& self) {
    for (;;) {
      if (self.Synchronize([&calls] { ++calls; })) continue;
      std::this_thread::yield();  // ignores Terminating() on purpose
    }
  });
  for (WorkerThread* worker :
       {static_cast<WorkerThread*>(blocked), static_cast<WorkerThread*>(chatty)}) {
    worker->SetFreeOnTerminate(true);
    worker->Start();
  }
  PumpUntil([&] { return calls >= 10; });
  gate->Close();
  const bool allEnded = gate->WaitForWorkers(100);
  delete gate;
  std::exit(allEnded ? 1 : 7);
}

}  // namespace

TEST(WorkerThreadTest, TheProcessEndsCleanlyWhileWorkersStillRun) {
  if (qEnvironmentVariable("ZEFO_WORKER_EXIT_BODY") == QLatin1String("1")) EndProcessLikeMain();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ZEFO_WORKER_EXIT_BODY"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral(
                  "--gtest_filter=WorkerThreadTest.TheProcessEndsCleanlyWhileWorkersStillRun")});
  ASSERT_TRUE(child.waitForFinished(kHangGuardMs)) << "hangs at exit";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAll().toStdString();
  EXPECT_EQ(child.exitCode(), 7) << child.readAll().toStdString();
}
