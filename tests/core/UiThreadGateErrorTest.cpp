// UiThreadGate: an exception thrown by a synchronous call belongs to the
// worker that receives it. The UI thread keeps no reference to it, so the
// exception (and its message) is freed on the worker, never on the UI thread
// while the worker may still be reading it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/UiThreadGate.h"

namespace {

std::thread::id uiThread;
std::atomic<int> freedOnUiThread{0};

struct Refusal : std::runtime_error {
  Refusal() : std::runtime_error("refused on the UI thread, a message long enough for the heap") {}
  Refusal(const Refusal&) = default;
  ~Refusal() override {
    if (std::this_thread::get_id() == uiThread) ++freedOnUiThread;
  }
};

TEST(UiThreadGateErrorTest, AnErrorFromTheUiThreadIsFreedOnTheWorker) {
  uiThread = std::this_thread::get_id();
  freedOnUiThread = 0;
  UiThreadGate gate;
  constexpr int kCalls = 200;
  std::atomic<int> caught{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) {
      try {
        gate.RunOnUiThread([] { throw Refusal(); });
      } catch (const Refusal& e) {
        if (std::string(e.what()).find("refused") == 0) ++caught;
      }
    }
    done = true;
  });
  QDeadlineTimer guard(60000);
  while (!done && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  worker.join();
  EXPECT_EQ(caught, kCalls);
  EXPECT_EQ(freedOnUiThread, 0);
  gate.Close();
}

}  // namespace
