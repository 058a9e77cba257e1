// Support for end-to-end tests that run inside the virtual LAN
// (tools/lan/run-in-lan.sh): the simulator's description of the LAN, its
// recording, its control channel, and the window's real services.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTest>
#include <functional>

#include "app/MainFormServices.h"
#include "devices/ThreadPoolQueryRunner.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeFileDialog.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/QtUdpSocket.h"
#include "update/SendFtpJobStarter.h"

// The simulator's ZEFO_SIM_INFO document.
inline QJsonObject SimInfo() {
  QFile file(qEnvironmentVariable("ZEFO_SIM_INFO"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

inline bool InsideLan() {
  return !qEnvironmentVariableIsEmpty("ZEFO_SIM_INFO");
}

// Every event of the recording so far, optionally only those named `event`.
inline QList<QJsonObject> Recorded(const QString& event = {}) {
  QList<QJsonObject> events;
  QFile file(qEnvironmentVariable("ZEFO_SIM_RECORDING"));
  if (!file.open(QIODevice::ReadOnly)) return events;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (!o.isEmpty() && (event.isEmpty() || o.value(QStringLiteral("event")).toString() == event))
      events.append(o);
  }
  return events;
}

// One request on the simulator's control channel; the answer object.
inline QJsonObject SimControl(const QJsonObject& request) {
  QLocalSocket socket;
  socket.connectToServer(qEnvironmentVariable("ZEFO_SIM_CONTROL"));
  if (!socket.waitForConnected(3000)) return {};
  socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
  socket.waitForBytesWritten(3000);
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(5000)) answer += socket.readAll();
  return QJsonDocument::fromJson(answer.trimmed()).object();
}

// Runs the event loop until `done` holds or `ms` pass; the final value.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
  return QTest::qWaitFor(done, ms);
}

// The window's services as in the product for everything that crosses the
// network; the desktop services stay fakes (no browser, no clipboard).
struct LanServices {
  TempFileSystem fs;
  FakeClipboard clipboard;
  FakeShell shell;
  FakeConfirmation confirmation;
  RecordingErrorDisplay errors;
  FakeAdapterList adapters;
  FakeFileDialog fileDialog;
  // The user's answer to the adapter dialog (the LAN's host may have several
  // Ethernet adapters); empty: the real dialog.
  std::function<int(bool, QString*, QString*)> adapterDialog;
  QtUdpSocket udp;
  static std::unique_ptr<HttpClient> MakeHttpClient(std::function<bool()> abortRequested) {
    auto client = std::make_unique<CurlHttpClient>();
    client->SetAbortCheck(std::move(abortRequested));
    return client;
  }
  static std::unique_ptr<FtpClient> MakeFtpClient(std::function<bool()> abortRequested) {
    auto client = std::make_unique<CurlFtpClient>();
    client->SetAbortCheck(std::move(abortRequested));
    return client;
  }
  ThreadPoolQueryRunner queries{&LanServices::MakeHttpClient};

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
                            .makeHttpClient = &LanServices::MakeHttpClient,
                            .startJob = SendFtpJobStarter(SendFtpServices{
                                fs, &LanServices::MakeFtpClient, &LanServices::MakeHttpClient}),
                            .runAdapterDialog = adapterDialog};
  }
};
