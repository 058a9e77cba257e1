#include "platform/UiMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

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
    if (!mailbox_.RunNextFor(*e)) return QObject::event(e);
    return true;
  }

 private:
  UiMailbox& mailbox_;
};

UiMailbox::UiMailbox() : receiver_(std::make_unique<Receiver>(*this)) {
  CallEvent();  // registered here, on the UI thread, before any worker posts
}

// Deleting the receiver removes the events still queued to it.
UiMailbox::~UiMailbox() = default;

void UiMailbox::Post(std::function<void()> call) {
  if (!open_) return;
  // The event is made before the lock is released, and the UI thread takes
  // the lock before it looks at the event: Qt's own queue lock, which
  // ThreadSanitizer cannot see, is then not the only order between the two.
  auto* event = new QEvent(CallEvent());
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  QCoreApplication::postEvent(receiver_.get(), event);
}

bool UiMailbox::RunNextFor(const QEvent& event) {
  std::function<void()> call;
  {
    std::lock_guard lock(mutex_);
    if (event.type() != CallEvent()) return false;
    if (calls_.empty()) return true;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  if (open_) call();
  return true;
}

void UiMailbox::Close() {
  open_ = false;
}
