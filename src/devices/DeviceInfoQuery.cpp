#include "devices/DeviceInfoQuery.h"

#include <exception>
#include <limits>

#include "devices/ModelName.h"
#include "platform/HttpClient.h"
#include "platform/JsonReader.h"
#include "platform/PlatformError.h"

namespace {

// The selected entry's text with every double quote removed, wherever it stands.
QString EntryText(JsonReader& json, const QString& entry) {
  json.XPath(QStringLiteral("/json/") + entry);
  return json.XText().remove(QLatin1Char('"'));
}

// The decimal value of a whole number; otherwise its leading digits count,
// 0 when there are none. Clamped to the 32-bit range.
qint32 WholeNumber(const QString& text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  qint64 value = 0;
  constexpr qint64 kLimit = std::numeric_limits<qint32>::max();
  for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
    value = qMin(value * 10 + (text[i].unicode() - '0'), kLimit + 1);
  }
  if (negative) return static_cast<qint32>(-value);
  return static_cast<qint32>(qMin(value, kLimit));
}

}  // namespace

QString DeviceInfoUrl(const QString& address, quint16 port) {
  const QString host = port == 0 ? address : address + QLatin1Char(':') + QString::number(port);
  return QStringLiteral("http://") + host +
         QStringLiteral("/cgi-bin/zefo_webservice.cgi?action=200");
}

bool QueryDeviceInfo(TZefoInfo& r, HttpClient& http, quint16 port) {
  QByteArray body;
  try {
    body =
        http.Post(DeviceInfoUrl(r.IpAddress, port), kDeviceInfoTimeoutMs, kDeviceInfoMaxBodyBytes);
  } catch (const std::exception&) {
    return false;  // any failure of the request: the next announcement tries again
  }
  // From here on errors are the document's and leave the query.
  ReadDeviceInfo(r, body);
  return true;
}

void ReadDeviceInfo(TZefoInfo& r, const QByteArray& body) {
  JsonReader json;
  json.SetInputData(QString::fromUtf8(body));
  json.Parse();

  const QString mac = EntryText(json, QStringLiteral("mac"));
  if (r.MAC.isEmpty()) r.MAC = mac;
  r.SrNr = EntryText(json, QStringLiteral("serial"));
  r.Modell = ModelNameForSerial(r.SrNr);
  r.BuildInfo = EntryText(json, QStringLiteral("build_info"));
  r.Version = ParseFirmwareVersion(r.BuildInfo);
  r.FPGA = EntryText(json, QStringLiteral("fpga_firmware"));
  r.FilterVersion = EntryText(json, QStringLiteral("filterversion"));
  r.SvFw = EntryText(json, QStringLiteral("sv_firmware"));
  r.SwFw = EntryText(json, QStringLiteral("sw_firmware"));
  r.AmpFw = EntryText(json, QStringLiteral("amp_firmware"));
  r.Length = WholeNumber(EntryText(json, QStringLiteral("system_length")));
  const qint32 place = WholeNumber(EntryText(json, QStringLiteral("system_pos")));
  r.Position = place < std::numeric_limits<qint32>::max() ? place + 1 : place;

  // Not used, but a device whose document lacks them is not answered for.
  for (const char* unused : {"system_master_id", "user_length", "user_pos", "user_master_id"}) {
    EntryText(json, QLatin1String(unused));
  }
}
