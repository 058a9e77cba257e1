#include "platform/UiMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>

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
  {
    std::lock_guard lock(mutex_);
    if (event.type() != CallEvent()) return false;
  }
  const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMs);
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) {
        eventPosted_ = false;
        return true;
      }
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    if (open_) {
      // A call may end the mailbox's owner, and the mailbox with it.
      const std::shared_ptr<bool> alive = alive_;
      call();
      if (!*alive) return true;
    }
    if (std::chrono::steady_clock::now() < sliceEnd) continue;
    std::lock_guard lock(mutex_);
    if (calls_.empty()) {
      eventPosted_ = false;
    } else {
      // Posted during Qt's pass over its queue, the event runs in its next
      // pass, after the timers and repaints that are due.
      QCoreApplication::postEvent(receiver_.get(), new QEvent(CallEvent()));
    }
    return true;
  }
}

void UiMailbox::Close() {
  open_ = false;
}
