// DiscoveryView: what discovery shows in the main window. The window
// implements it; tests record the calls. UI thread only.
#pragma once

#include <QString>

class DiscoveryView {
 public:
  virtual ~DiscoveryView() = default;

  // Replaces the whole status line.
  virtual void SetStatusLine(const QString& text) = 0;
  // The adapter label's text, read and written to append ": Cannot connect!!!".
  virtual QString AdapterLabel() const = 0;
  virtual void SetAdapterLabel(const QString& text) = 0;
  // An information document that could not be read, as a sentence naming
  // the device. Called once per device and message: the view shows it or
  // queues it to be shown, never drops it, and returns without running an
  // event loop (further results may arrive while it is shown).
  virtual void ShowQueryError(const QString& message) = 0;
};
