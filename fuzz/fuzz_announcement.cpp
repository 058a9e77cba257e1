// Datagrams on the discovery port, from any device on the LAN: each input is
// a burst of datagrams that DeviceDiscovery::DataIn turns into records and,
// through a query runner that answers at once, into table rows.
//
// Input: repeated [sender's last octet][length, 2 bytes big endian][bytes];
// a short or missing length takes the rest of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "devices/DeviceDiscovery.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "fakes/FakeUdpSocket.h"
#include "platform/UdpSocket.h"

namespace {

class SilentView : public DiscoveryView {
 public:
  void SetStatusLine(const QString&) override {}
  QString AdapterLabel() const override { return QStringLiteral("eth0"); }
  void SetAdapterLabel(const QString&) override {}
  void ShowQueryError(const QString&) override {}
};

// Answers each query with the device's place from its last announcement, as a
// device's own document would, so repeated announcements reach the unchanged path.
class AnsweringRunner : public DeviceQueryRunner {
 public:
  void SetOutcomeHandler(OutcomeHandler h) override { handler_ = std::move(h); }
  void Start(const TZefoInfo& r) override {
    QueryOutcome o;
    o.record = r;
    o.result = QueryOutcome::Result::Succeeded;
    o.record.Length = length;
    o.record.Position = position + 1;
    o.record.BuildInfo = QStringLiteral("1.3-2000");
    o.record.Version = ParseFirmwareVersion(o.record.BuildInfo);
    if (handler_) handler_(o);
  }
  int length = 0;
  int position = 0;

 private:
  OutcomeHandler handler_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeviceTable table;
  FakeUdpSocket socket;
  SilentView view;
  AnsweringRunner runner;
  DeviceDiscovery discovery(
      table, socket, view,
      [] {
        return FirmwareVersion{0, 0x00010004};
      },
      runner);

  size_t pos = 0;
  while (pos < size) {
    const uint8_t octet = data[pos++];
    size_t length = size - pos;
    if (size - pos >= 2) {
      length = std::min<size_t>((size_t(data[pos]) << 8) | data[pos + 1], size - pos - 2);
      pos += 2;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + pos), qsizetype(length));
    pos += length;

    runner.position = bytes.size() > 14 ? uchar(bytes[14]) : 0;
    runner.length = bytes.size() > 15 ? uchar(bytes[15]) : 0;
    const Datagram datagram{QString::fromUtf8(bytes), bytes,
                            QStringLiteral("192.0.2.") + QString::number(octet), 9454};
    discovery.DataIn(datagram);
  }

  // Every row written must be one device: a MAC in "XX:XX:XX:XX:XX:XX" form.
  for (int row = 0; row < table.RecordCount(); ++row) {
    if (table.TextAt(row, DeviceColumn::MAC).size() != 17) abort();
  }
  return 0;
}
