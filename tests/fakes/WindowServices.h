// WindowServices: every fake the main window needs, in one place, and the
// MainFormServices that hands them to a TMainForm. The update-server check
// finds no server unless a test gives `serverFiles` (URL -> body).
#pragma once

#include "app/MainFormServices.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDownloadClient.h"
#include "fakes/FakeFileDialog.h"
#include "fakes/FakeJobStarter.h"
#include "fakes/FakeQueryRunner.h"
#include "fakes/FakeUdpSocket.h"
#include "platform/UiThreadGate.h"

struct WindowServices {
  TempFileSystem fs;
  FakeClipboard clipboard;
  FakeShell shell;
  FakeConfirmation confirmation;
  RecordingErrorDisplay errors;
  FakeAdapterList adapters;
  FakeUdpSocket udp;
  FakeQueryRunner queries;
  FakeFileDialog fileDialog;
  QMap<QString, QByteArray> serverFiles;
  FakeJobStarter jobs;
  UiThreadGate gate;

  // Workers (the update-server check) may still use these fakes: close the
  // gate and let them end before anything here goes away.
  ~WindowServices() {
    gate.Close();
    gate.WaitForWorkers(10000);
  }

  MainFormServices Services() {
    return MainFormServices{
        fs, clipboard, shell, confirmation, errors, adapters, udp, queries,
        QStringLiteral("255.255.255.255"), gate, fileDialog,
        [this](std::function<bool()>) {
          auto client = std::make_unique<FakeDownloadClient>();
          client->bodies = serverFiles;
          return std::unique_ptr<HttpClient>(std::move(client));
        },
        QStringLiteral("http://updates.test/base/"), jobs.Starter()};
  }
};
