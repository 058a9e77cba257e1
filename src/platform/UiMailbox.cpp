#include "platform/UiMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <iterator>

namespace {

QEvent::Type CallEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

class UiMailbox::Receiver : public QObject {
 public:
  explicit Receiver(UiMailbox& mailbox) : mailbox_(mailbox) {}
  bool event(QEvent* e) override {
    if (!mailbox_.RunCallsFor(*e)) return QObject::event(e);
    return true;
  }

 private:
  UiMailbox& mailbox_;
};

UiMailbox::UiMailbox() : receiver_(std::make_unique<Receiver>(*this)) {
  CallEvent();  // registered here, on the UI thread, before any worker posts
}

// Deleting the receiver removes the events still queued to it.
UiMailbox::~UiMailbox() {
  *alive_ = false;
}

void UiMailbox::Post(std::function<void()> call) {
  if (!open_) return;
  // The event is made before the lock is released, and the UI thread takes
  // the lock before it looks at the event: Qt's own queue lock, which
  // ThreadSanitizer cannot see, is then not the only order between the two.
  QEvent* event = nullptr;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (!eventPosted_) {
      eventPosted_ = true;
      event = new QEvent(CallEvent());
    }
  }
  if (event) QCoreApplication::postEvent(receiver_.get(), event);
}

bool UiMailbox::RunCallsFor(const QEvent& event) {
  // The queue is taken whole under the lock, not call by call: a worker at
  // background priority may be preempted while it holds the lock, and the
  // UI thread then waits for it, so it takes the lock as rarely as it can.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    if (event.type() != CallEvent()) return false;
    batch.swap(calls_);
  }
  const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMs);
  while (!batch.empty()) {
    std::function<void()> call = std::move(batch.front());
    batch.pop_front();
    if (open_) {
      // A call may end the mailbox's owner, and the mailbox with it.
      const std::shared_ptr<bool> alive = alive_;
      call();
      if (!*alive) return true;
    }
    if (std::chrono::steady_clock::now() >= sliceEnd) break;
    if (batch.empty()) {
      std::lock_guard lock(mutex_);
      batch.swap(calls_);
    }
  }
  std::lock_guard lock(mutex_);
  if (!batch.empty()) {
    // The rest of this slice goes before what was posted meanwhile.
    batch.insert(batch.end(), std::make_move_iterator(calls_.begin()),
                 std::make_move_iterator(calls_.end()));
    calls_.swap(batch);
  }
  if (calls_.empty()) {
    eventPosted_ = false;
  } else {
    // Posted during Qt's pass over its queue, the event runs in its next
    // pass, after the timers and repaints that are due.
    QCoreApplication::postEvent(receiver_.get(), new QEvent(CallEvent()));
  }
  return true;
}

void UiMailbox::Close() {
  open_ = false;
}
