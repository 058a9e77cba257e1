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
    if (e->type() != CallEvent()) return QObject::event(e);
    mailbox_.RunNext();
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
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  QCoreApplication::postEvent(receiver_.get(), new QEvent(CallEvent()));
}

void UiMailbox::RunNext() {
  std::function<void()> call;
  {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  if (open_) call();
}

void UiMailbox::Close() {
  open_ = false;
}
