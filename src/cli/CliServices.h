// CliServices: everything zefoctl uses from the platform, handed in by its
// main() (real adapters) or by a test. Not owned; every service must outlive
// the session that uses it.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "devices/DeviceDiscovery.h"
#include "firmware/UpdateServer.h"
#include "update/RestartVerification.h"
#include "update/UpdateRun.h"

class AdapterList;
class DeviceQueryRunner;
class FileSystem;
class HttpClient;
class UdpSocket;
class UpdateHistory;

struct CliServices {
  FileSystem& fileSystem;
  AdapterList& adapters;
  UdpSocket& discoverySocket;
  DeviceQueryRunner& queries;
  std::function<std::unique_ptr<HttpClient>(std::function<bool()>)> makeHttpClient;
  UpdateRun::JobStarter startJob;
  // Where probes go: the limited broadcast; a loopback test injects its own.
  QString probeDestination = kDiscoveryBroadcastAddress;
  QString updateServerBaseUrl = UpdateServerBaseUrl();
  // The window's update history; none: nothing is recorded.
  UpdateHistory* history = nullptr;
  // How long a restarted device has to show its new build.
  qint64 verificationDeadlineMs = RestartVerification::kDeadlineMs;
};
