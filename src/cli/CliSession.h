// CliSession: what the main window does without the window, for zefoctl —
// the cache folder, the update-server check and its outcome, the manual
// firmware choice, the adapter choice and discovery into a DeviceTable —
// over the same core classes and in the same order. Commands (CliRunner)
// read its table and release afterwards.
//
// UI (main) thread only; the waits run the event loop, so worker calls and
// datagrams are served meanwhile. Borrows the services; owns the table,
// discovery and the views it implements.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "cli/CliServices.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "firmware/FirmwareChoiceView.h"
#include "firmware/ReleaseInfo.h"
#include "firmware/ServerCheckView.h"
#include "platform/UiMailbox.h"

class CountingQueryRunner;
class DeviceDiscovery;
class FileDialog;
class ServerCheckOutcome;
class QTimer;

class CliSession : private DiscoveryView, private ServerCheckView, private FirmwareChoiceView {
 public:
  // Status texts as the window would show them in its status line.
  using StatusSink = std::function<void(const QString&)>;

  struct ServerCheckResult {
    int state = Ready;              // ServerCheckState handed over by the check
    bool releaseFromCache = false;  // the release GET failed; the cached file was used
    QString statusLine;             // the window's status line after the outcome
  };

  explicit CliSession(const CliServices& services, StatusSink status = {});
  ~CliSession() override;
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // Adapters that could lead to the devices (any but loopback), by address.
  QStringList UsableAdapterAddresses() const;
  // Binds discovery and the update traffic to this local address, as the
  // adapter dialog's choice does; empty: every adapter.
  void UseAdapter(const QString& address);
  QString SelectedAdapterAddress() const { return selectedAdapterAddress_; }

  // The window's start-up step: `DownloadDir`, created when missing.
  void PrepareDownloadDir();
  QString DownloadDir() const { return downloadDir_; }

  // The update-server check, waited for; then the window's outcome step.
  ServerCheckResult RunServerCheck();
  // The release the cache holds, read without the network (for `list`).
  void LoadCachedRelease();
  // "Select Firmware Manually" with `path` as the user's choice.
  void ChooseFirmware(const QString& path);

  const ::ReleaseInfo& Release() const { return release_; }
  QString FirmwarePath() const { return firmwarePath_; }
  bool ManualFirmware() const { return manualFirmware_; }

  // Activates the socket and probes every 2 s for `seconds`, then waits for
  // the answers still coming (bounded by the query time-out). False, with
  // nothing sent, when the socket cannot be activated (port taken).
  bool Discover(int seconds);
  void StopDiscovery();
  // The discovery the update run's verification asks devices through.
  DeviceDiscovery& Discovery() { return *discovery_; }
  DeviceTable& Devices() { return table_; }
  const DeviceTable& Devices() const { return table_; }
  // True while the device's information query runs (its row is not final yet).
  bool QueryInFlight(const QString& mac) const;
  // Information documents that could not be read, one per device and message.
  QStringList QueryErrors() const { return queryErrors_; }

  // Runs the event loop until `done` holds or `timeoutMs` pass; false then.
  static bool WaitFor(const std::function<bool()>& done, int timeoutMs);

 private:
  // DiscoveryView.
  void SetStatusLine(const QString& text) override;
  QString AdapterLabel() const override { return adapterLabel_; }
  void SetAdapterLabel(const QString& text) override { adapterLabel_ = text; }
  void ShowQueryError(const QString& message) override { queryErrors_.append(message); }
  // ServerCheckView.
  void ShowStatus(const QString& text) override { SetStatusLine(text); }
  void ShowProgress(int) override {}
  void HandOverReleaseInfo(const ::ReleaseInfo& release) override { release_ = release; }
  // FirmwareChoiceView. Discovery is started by the command itself, after
  // the outcome, so that an adapter problem is reported on its own.
  void HideProgress() override {}
  void SetFileLabel(const QString&) override {}
  void SetFirmwarePath(const QString& path) override { firmwarePath_ = path; }
  void ShowUpdateButtons() override {}
  void StartDiscovery() override {}

  CliServices services_;
  StatusSink status_;
  DeviceTable table_;
  std::unique_ptr<CountingQueryRunner> queries_;
  std::unique_ptr<DeviceDiscovery> discovery_;
  std::unique_ptr<ServerCheckOutcome> outcome_;
  std::unique_ptr<QTimer> probeTimer_;
  std::unique_ptr<FileDialog> dialog_;  // answers the manual choice with a given path
  ::ReleaseInfo release_;
  QString downloadDir_;
  QString firmwarePath_;
  QString selectedAdapterAddress_;
  QString adapterLabel_;
  QString statusLine_;
  QStringList queryErrors_;
  UiMailbox checkMailbox_;  // the update-server check's values to this thread
  bool manualFirmware_ = false;
};
