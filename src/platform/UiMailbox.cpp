#include "platform/UiMailbox.h"

#include <QObject>

UiMailbox::UiMailbox() : receiver_(std::make_unique<QObject>()) {}

// Deleting the receiver removes the calls still queued to it.
UiMailbox::~UiMailbox() = default;

void UiMailbox::Post(std::function<void()> call) {
  if (!open_) return;
  // Events posted to one receiver are delivered in the order they were posted.
  QMetaObject::invokeMethod(
      receiver_.get(),
      [this, call = std::move(call)] {
        if (open_) call();
      },
      Qt::QueuedConnection);
}

void UiMailbox::Close() {
  open_ = false;
}
