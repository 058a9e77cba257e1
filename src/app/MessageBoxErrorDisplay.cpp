/*
 * Shows errors in one window-modal box at a time. ShowError queues each message and opens a box
 * only when none is open. When a box finishes, its handler clears box_ and opens the next box for
 * whatever queued meanwhile.
 */
#include "app/MessageBoxErrorDisplay.h"

#include <QMessageBox>

// Disconnecting first keeps the finished handler, which uses this, from running during the delete.
MessageBoxErrorDisplay::~MessageBoxErrorDisplay() {
  if (box_) {
    box_->disconnect();
    delete box_;
  }
}

void MessageBoxErrorDisplay::ShowError(const QString& message) {
  waiting_ << message;
  if (!box_) ShowWaiting();
}

void MessageBoxErrorDisplay::ShowWaiting() {
  if (waiting_.isEmpty()) return;
  // Several errors raised while the last box was open share one box.
  const QString text = waiting_.join(QStringLiteral("\n\n"));
  waiting_.clear();
  box_ = new QMessageBox(QMessageBox::Critical, QStringLiteral("ZEFO Updater"), text,
                         QMessageBox::Ok, parent_);
  // The box deletes itself once closed; box_ being a QPointer, it reads null after that.
  box_->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box_, &QDialog::finished, box_, [this] {
    box_ = nullptr;
    ShowWaiting();
  });
  box_->open();
}
