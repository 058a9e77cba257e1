#include "cli/CliSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <exception>

#include "cli/CountingQueryRunner.h"
#include "cli/ReleaseGetWatch.h"
#include "devices/DeviceDiscovery.h"
#include "devices/DeviceInfoQuery.h"
#include "firmware/LookForUpdates.h"
#include "firmware/ReleaseFile.h"
#include "firmware/ReleaseReader.h"
#include "firmware/ServerCheckOutcome.h"
#include "firmware/ServerCheckRules.h"
#include "platform/AdapterList.h"
#include "platform/FileDialog.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/UdpSocket.h"

namespace {

constexpr int kProbeIntervalMs = 2000;

// The manual choice's dialog, answered by the command line.
class GivenFileDialog : public FileDialog {
 public:
  QString path;
  QString ChooseFileToOpen(const QString&) override { return path; }
};

}  // namespace

CliSession::CliSession(const CliServices& services, StatusSink status)
    : services_(services),
      status_(std::move(status)),
      queries_(std::make_unique<CountingQueryRunner>(services.queries)),
      probeTimer_(std::make_unique<QTimer>()),
      dialog_(std::make_unique<GivenFileDialog>()) {
  discovery_ = std::make_unique<DeviceDiscovery>(
      table_, services_.discoverySocket, static_cast<DiscoveryView&>(*this),
      [this] { return release_.Version; }, *queries_);
  services_.discoverySocket.SetDataHandler([this](const Datagram& datagram) {
    // An error in one announcement's handling must not end the program; the
    // window's error display shows it and goes on, here it becomes a line.
    try {
      discovery_->DataIn(datagram);
    } catch (const std::exception& e) {
      ShowQueryError(QString::fromLocal8Bit(e.what()));
    }
  });
  outcome_ =
      std::make_unique<ServerCheckOutcome>(static_cast<FirmwareChoiceView&>(*this), *dialog_);
  discovery_->ConfigureSocket(services_.probeDestination);
  probeTimer_->setInterval(kProbeIntervalMs);
  QObject::connect(probeTimer_.get(), &QTimer::timeout, [this] {
    try {
      discovery_->TimerTick();
    } catch (const std::exception& e) {
      SetStatusLine(QString::fromLocal8Bit(e.what()));
    }
  });
}

CliSession::~CliSession() {
  probeTimer_->stop();
  services_.discoverySocket.SetDataHandler({});
  discovery_->Deactivate();
  discovery_.reset();
}

QStringList CliSession::UsableAdapterAddresses() const {
  QStringList addresses;
  AdapterList& adapters = services_.adapters;
  adapters.Reset();
  for (int i = 0; i < adapters.AdapterCount(); ++i) {
    adapters.SetAdapterIndex(i);
    if (adapters.AdapterType() != QLatin1String("LOOPBACK"))
      addresses.append(adapters.AdapterIPAddress());
  }
  return addresses;
}

void CliSession::UseAdapter(const QString& address) {
  // What the adapter dialog's choice does to discovery and the jobs.
  discovery_->SetLocalHost(address);
  selectedAdapterAddress_ = address;
}

void CliSession::PrepareDownloadDir() {
  // As the window's start-up: only the last level is created, and a failure
  // is met by the update-server check.
  FileSystem& fs = services_.fileSystem;
  downloadDir_ = fs.RoamingAppDataFolder() + fs.Separator() + QStringLiteral("ZEFO_Downloads");
  if (!fs.DirectoryExists(downloadDir_)) fs.CreateDirectory(downloadDir_);
  downloadDir_ += fs.Separator();
}

CliSession::ServerCheckResult CliSession::RunServerCheck() {
  auto releaseGetFailed = std::make_shared<std::atomic<bool>>(false);
  auto makeClient = [this, releaseGetFailed](std::function<bool()> abortRequested) {
    return std::unique_ptr<HttpClient>(std::make_unique<ReleaseGetWatch>(
        services_.makeHttpClient(std::move(abortRequested)), releaseGetFailed));
  };
  bool ended = false;
  TLookForUpdates check(downloadDir_, static_cast<ServerCheckView&>(*this), makeClient,
                        services_.fileSystem, checkMailbox_, services_.updateServerBaseUrl);
  // Posted after the check's last value, so everything it handed over is here.
  check.SetOnEnded([this, &ended] { checkMailbox_.Post([&ended] { ended = true; }); });
  check.Start();
  // The check ends by itself: every GET has its no-data time-out.
  WaitFor([&ended] { return ended; }, -1);
  check.Join();

  outcome_->ShowOutcome(release_, downloadDir_);
  ServerCheckResult result;
  result.state = release_.State;
  result.releaseFromCache = *releaseGetFailed;
  result.statusLine = statusLine_;
  return result;
}

void CliSession::LoadCachedRelease() {
  const QString path = downloadDir_ + QStringLiteral("ZEFOInfo");
  if (!services_.fileSystem.FileExists(path)) return;
  try {
    ReleaseFile file;
    file.Load(path);
    ReadReleaseInfo(file, ModelNames()[kReleaseModelSlot], release_);
  } catch (const PlatformError&) {
    // An unreadable cache compares every device with version zero, as the
    // window does without a release.
  }
}

void CliSession::ChooseFirmware(const QString& path) {
  auto& dialog = static_cast<GivenFileDialog&>(*dialog_);
  dialog.path = path;
  outcome_->ChooseFirmwareManually(false);
  dialog.path.clear();
  manualFirmware_ = true;
}

bool CliSession::Discover(int seconds) {
  discovery_->StartDiscovery();
  if (!discovery_->Active()) return false;
  probeTimer_->start();
  QDeadlineTimer probing(seconds * 1000);
  WaitFor([&probing] { return probing.hasExpired(); }, -1);
  // Devices that announced themselves late are still being asked.
  WaitFor([this] { return queries_->Running() == 0; }, kDeviceInfoTimeoutMs + 1000);
  return true;
}

bool CliSession::QueryInFlight(const QString& mac) const {
  return discovery_->QueryInFlight(mac);
}

void CliSession::StopDiscovery() {
  probeTimer_->stop();
  discovery_->Deactivate();
}

bool CliSession::WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline =
      timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
  QTimer tick;  // wakes the loop so the deadline and `done` are seen
  tick.start(20);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void CliSession::SetStatusLine(const QString& text) {
  statusLine_ = text;
  if (status_) status_(text);
}
