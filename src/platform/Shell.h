// Shell: the system shell's "open" verb for a URL (the default web browser).
// UI thread only. The outcome is not reported.
#pragma once

#include <QString>

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void OpenUrl(const QString& url) = 0;
};
