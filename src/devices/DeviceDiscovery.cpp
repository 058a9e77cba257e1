#include "devices/DeviceDiscovery.h"

#include <exception>

#include "devices/DeviceRowWriter.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "devices/UnreadableInfoText.h"
#include "devices/UpdateState.h"
#include "platform/UdpSocket.h"

DeviceDiscovery::DeviceDiscovery(DeviceTable& table, UdpSocket& socket, DiscoveryView& view,
                                 std::function<FirmwareVersion()> releaseVersion,
                                 DeviceQueryRunner& queries)
    : table_(table),
      socket_(socket),
      view_(view),
      releaseVersion_(std::move(releaseVersion)),
      queries_(queries) {
  queries_.SetOutcomeHandler([this](const QueryOutcome& outcome) { QueryFinished(outcome); });
  ConfigureSocket();
}

void DeviceDiscovery::ConfigureSocket(const QString& remoteHost, quint16 port) {
  config_.remoteHost = remoteHost;
  config_.remotePort = port;
  config_.localPort = port;
  socket_.Close();
}

DeviceDiscovery::~DeviceDiscovery() {
  queries_.SetOutcomeHandler(nullptr);
}

void DeviceDiscovery::StartDiscovery() {
  try {
    socket_.Open(config_);
  } catch (const std::exception&) {
    view_.SetAdapterLabel(view_.AdapterLabel() + QStringLiteral(": Cannot connect!!!"));
    return;
  }
  socket_.Send(Probe());
  view_.SetStatusLine(QStringLiteral("Searching for devices in the network"));
}

void DeviceDiscovery::RestartDiscovery() {
  view_.SetStatusLine(QStringLiteral("Refreshing"));
  socket_.Close();
  table_.EmptyDataSet();
  ++generation_;
  shownErrors_.clear();
  StartDiscovery();
}

void DeviceDiscovery::TimerTick() {
  if (socket_.IsOpen()) socket_.Send(Probe());
}

void DeviceDiscovery::DataIn(const Datagram& datagram) {
  Announcement a;
  if (!buffer_.Decode(datagram, &a)) return;
  if (!NeedsQuery(a)) return;
  // The running query answers for this announcement too.
  if (inFlight_.contains(a.record.MAC)) return;
  // A host that sends announcements with ever new MACs (a broken device,
  // garbage) and answers slowly or never would otherwise fill the query pool
  // for minutes, and real devices would wait behind it. Its next
  // announcement is asked about once this query has ended.
  if (addressesInFlight_.contains(a.record.IpAddress)) return;
  inFlight_.insert(a.record.MAC, generation_);
  addressesInFlight_.insert(a.record.IpAddress);
  queries_.Start(a.record);
}

void DeviceDiscovery::QueryDevice(const QString& mac, const QString& address) {
  if (inFlight_.contains(mac) || addressesInFlight_.contains(address)) return;
  TZefoInfo r;
  r.MAC = mac;
  r.IpAddress = address;
  if (table_.Locate(DeviceColumn::MAC, mac)) {
    r.Name = table_.AsText(DeviceColumn::Name);
  } else {
    withoutRow_.insert(mac);
  }
  inFlight_.insert(mac, generation_);
  addressesInFlight_.insert(address);
  queries_.Start(r);
}

bool DeviceDiscovery::NeedsQuery(const Announcement& a) {
  if (!table_.Locate(DeviceColumn::MAC, a.record.MAC)) return true;
  bool changed = false;
  if (table_.AsText(DeviceColumn::IpAddress).compare(a.record.IpAddress, Qt::CaseInsensitive)) {
    changed = true;
  }
  if (table_.AsInteger(DeviceColumn::Length) != a.systemLength) changed = true;
  if (table_.AsInteger(DeviceColumn::Position) != a.systemPosition + 1) changed = true;
  if (table_.AsInteger(DeviceColumn::Update) > UpdateStarted) {
    // Announcing itself again means the device has restarted after its update.
    table_.Edit();
    table_.SetText(DeviceColumn::Progress, QStringLiteral("Reset OK"));
    table_.SetInteger(DeviceColumn::Update, UpdateOff);
    table_.Post();
    changed = true;
  }
  return changed;
}

void DeviceDiscovery::QueryFinished(const QueryOutcome& outcome) {
  const QString& mac = outcome.record.MAC;
  addressesInFlight_.remove(outcome.record.IpAddress);
  const auto it = inFlight_.constFind(mac);
  if (it == inFlight_.constEnd()) return;
  // Started before "Refresh" emptied the table, or for a device without a
  // row: no row is written.
  const bool hadRow = !withoutRow_.remove(mac);
  const bool writeRow = it.value() == generation_ && hadRow;
  inFlight_.erase(it);
  if (writeRow) ApplyOutcome(outcome);
  if (queryObserver_) queryObserver_(outcome);
}

void DeviceDiscovery::ApplyOutcome(const QueryOutcome& outcome) {
  const QString& mac = outcome.record.MAC;
  switch (outcome.result) {
    case QueryOutcome::Result::Succeeded:
      shownErrors_.remove(mac);
      UpsertDeviceRow(table_, outcome.record,
                      releaseVersion_ ? releaseVersion_() : FirmwareVersion{});
      break;
    case QueryOutcome::Result::Failed:
      break;
    case QueryOutcome::Result::DocumentError:
      ShowErrorOnce(mac, UnreadableInfoText(outcome.record, outcome.problem, outcome.missingEntry));
      break;
  }
}

void DeviceDiscovery::ShowErrorOnce(const QString& mac, const QString& message) {
  if (shownErrors_.value(mac).contains(message)) return;
  view_.ShowQueryError(message);
  // Counted only once the view has taken it: an error the view could not
  // take is shown at the device's next failure.
  shownErrors_[mac].insert(message);
}
