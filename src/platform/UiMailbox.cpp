#include "platform/UiMailbox.h"

#include <QObject>

UiMailbox::UiMailbox() : receiver_(std::make_unique<QObject>()) {}

// Deleting the receiver removes the events still queued to it.
UiMailbox::~UiMailbox() = default;

void UiMailbox::Post(std::function<void()> call) {
  if (!open_) return;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  QMetaObject::invokeMethod(
      receiver_.get(), [this] { RunNext(); }, Qt::QueuedConnection);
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
