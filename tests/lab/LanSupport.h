// Support for end-to-end tests that run inside the virtual LAN
// (tools/lan/run-in-lan.sh): the simulator's description of the LAN, its
// recording, its control channel, and the window's real services.
//
// UI thread. LanServices owns the services it hands to a window, so it must
// outlive that window.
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
#include "devices/BatchQueryRunner.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeFileDialog.h"
#include "platform/CurlFtpClient.h"
#include "platform/CurlHttpClient.h"
#include "platform/CurlPostBatch.h"
#include "platform/QtUdpSocket.h"
#include "update/SendFtpJobStarter.h"

// The simulator's ZEFO_SIM_INFO document.
QJsonObject SimInfo();

bool InsideLan();

// Every event of the recording so far, optionally only those named `event`.
QList<QJsonObject> Recorded(const QString& event = {});

// One request on the simulator's control channel; the answer object.
QJsonObject SimControl(const QJsonObject& request);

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
  static std::unique_ptr<HttpClient> MakeHttpClient(std::function<bool()> abortRequested);
  static std::unique_ptr<FtpClient> MakeFtpClient(std::function<bool()> abortRequested);
  BatchQueryRunner queries{std::make_unique<CurlPostBatch>(BatchQueryRunner::kMaxParallelQueries)};

  MainFormServices Services();
};
