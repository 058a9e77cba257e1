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
  // The user's answer to the adapter dialog: its modal result (2: closed).
  std::function<int(bool, QString*, QString*)> adapterDialog = [](bool, QString*, QString*) {
    return 2;
  };
  // The window joins its workers (the update-server check) when it goes, so
  // these fakes outlive every use as long as they outlive the window.

  MainFormServices Services() {
    return MainFormServices{.fileSystem = fs,
                            .clipboard = clipboard,
                            .shell = shell,
                            .confirmation = confirmation,
                            .errors = errors,
                            .adapters = adapters,
                            .discoverySocket = udp,
                            .queries = queries,
                            .fileDialog = fileDialog,
                            .makeHttpClient =
                                [this](std::function<bool()>) {
                                  auto client = std::make_unique<FakeDownloadClient>();
                                  client->bodies = serverFiles;
                                  return std::unique_ptr<HttpClient>(std::move(client));
                                },
                            .updateServerBaseUrl = QStringLiteral("http://updates.test/base/"),
                            .startJob = jobs.Starter(),
                            .runAdapterDialog = adapterDialog};
  }
};
