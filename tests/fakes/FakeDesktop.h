// Fakes of the desktop services for tests: clipboard, shell, confirmation,
// error display, adapter list and a file system rooted in a temporary folder.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include "platform/AdapterList.h"
#include "platform/Clipboard.h"
#include "platform/Confirmation.h"
#include "platform/ErrorDisplay.h"
#include "platform/LocalFileSystem.h"
#include "platform/Shell.h"

class FakeClipboard : public Clipboard {
 public:
  // Setting available to false lets a test act as if there were no clipboard. SetText still stores
  // the text either way.
  bool available = true;
  QString text;
  bool Available() const override { return available; }
  void SetText(const QString& t) override { text = t; }
};

class FakeShell : public Shell {
 public:
  // Records every URL in call order; nothing is actually opened.
  QStringList opened;
  void OpenUrl(const QString& url) override { opened << url; }
};

class FakeConfirmation : public Confirmation {
 public:
  // Every question gets the same answer, and the default false means "no". Each question asked is
  // kept in order.
  bool answer = false;
  QStringList asked;
  bool AskYesNo(const QString& text) override {
    asked << text;
    return answer;
  }
};

class RecordingErrorDisplay : public ErrorDisplay {
 public:
  QStringList shown;
  void ShowError(const QString& message) override { shown << message; }
};

class FakeAdapterList : public AdapterList {
 public:
  struct Adapter {
    QString type, description, address;
  };
  // The index is never range-checked. QVector::value returns an empty Adapter for an index out of
  // range, so the three queries then give empty strings.
  QVector<Adapter> adapters;
  // Counts the Reset calls; the adapters list stays as it is.
  int resets = 0;
  void Reset() override { ++resets; }
  int AdapterCount() const override { return adapters.size(); }
  void SetAdapterIndex(int i) override { index = i; }
  QString AdapterType() const override { return adapters.value(index).type; }
  QString AdapterDescription() const override { return adapters.value(index).description; }
  QString AdapterIPAddress() const override { return adapters.value(index).address; }

 private:
  int index = 0;
};

// The real file system with the roaming folder inside a temporary folder.
class TempFileSystem : public LocalFileSystem {
 public:
  QTemporaryDir dir;
  // Takes the folder's path during member initialisation, which works only because dir is declared
  // before appData.
  QString appData = dir.path();
  QString RoamingAppDataFolder() const override { return appData; }
};
