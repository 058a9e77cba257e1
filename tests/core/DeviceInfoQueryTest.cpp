/*
 * Tests QueryDeviceInfo, which posts to a device's info URL through an HTTP client, reads the JSON
 * answer and fills a TZefoInfo record. A CannedHttpClient hands back a fixed body or a set error
 * and records the URL, timeout and body cap it was given. Each test builds the body from the entry
 * map below, after replacing or dropping entries, then checks the record's fields. The checks also
 * cover the model name chosen from the serial, how numbers are read, the two failure paths
 * (PlatformError thrown for a bad document, false returned for a failed request) and how the URL
 * is formed.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "devices/DeviceInfoQuery.h"
#include "devices/ModelName.h"
#include "fakes/CannedHttpClient.h"
#include "platform/PlatformError.h"

namespace {

// Each entry's JSON text as the device writes it; tests replace or drop entries.
QMap<QString, QString> DeviceEntries() {
  // Values are raw JSON text, so string entries carry their own quotes and number entries have
  // none; user_master_id keeps spaces inside its quotes.
  return {
      {"mac", R"("00:1B:2C:3D:4E:5F")"},
      {"serial", R"("8301234")"},
      {"build_info", R"("1.4-2105")"},
      {"fpga_firmware", R"("F1.2")"},
      {"filterversion", R"("FIR 7")"},
      {"sv_firmware", R"("SV 3.1")"},
      {"sw_firmware", R"("SW 2.0")"},
      {"amp_firmware", R"("AMP 1.9")"},
      {"system_length", "4"},
      {"system_pos", "2"},
      {"system_master_id", R"("m1")"},
      {"user_length", "0"},
      {"user_pos", "0"},
      {"user_master_id", R"(" u1 ")"},
  };
}

// QMap iterates in key order, so fields come out alphabetically. Values are pasted in without
// escaping, so each must already be valid JSON. An empty map gives "{}".
QByteArray Document(const QMap<QString, QString>& entries) {
  QStringList parts;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    parts << QStringLiteral("\"%1\": %2").arg(it.key(), it.value());
  }
  return ("{" + parts.join(QStringLiteral(", ")) + "}").toUtf8();
}

// The record as it stands before the query: only name, address and MAC are set, and the tests
// check that the query keeps the name and MAC.
TZefoInfo Announced() {
  TZefoInfo r;
  r.Name = QStringLiteral("Stage left");
  r.IpAddress = QStringLiteral("10.0.0.7");
  r.MAC = QStringLiteral("AA:BB:CC:DD:EE:FF");
  return r;
}

TEST(DeviceInfoQueryTest, ReadsTheDocumentIntoTheRecord) {
  CannedHttpClient http(Document(DeviceEntries()));
  TZefoInfo r = Announced();
  ASSERT_TRUE(QueryDeviceInfo(r, http));

  EXPECT_EQ(http.posts, 1);
  // The host comes from IpAddress and no port is added, as DeviceInfoUrl does when none is given.
  EXPECT_EQ(http.lastUrl, "http://10.0.0.7/cgi-bin/zefo_webservice.cgi?action=200");
  EXPECT_GT(http.lastTimeoutMs, 0);
  // The body cap is 1024 * 1024 = 1048576 bytes.
  EXPECT_EQ(http.lastMaxBodyBytes, 1024 * 1024);

  EXPECT_EQ(r.MAC, "AA:BB:CC:DD:EE:FF") << "the announcement's MAC is kept";
  EXPECT_EQ(r.Name, "Stage left");
  EXPECT_EQ(r.SrNr, "8301234");
  // The serial starts with "83", which the model table maps to "ZEFO K 12R".
  EXPECT_EQ(r.Modell, "ZEFO K 12R");
  EXPECT_EQ(r.BuildInfo, "1.4-2105");
  EXPECT_EQ(r.Version, ParseFirmwareVersion(QStringLiteral("1.4-2105")));
  EXPECT_EQ(r.FPGA, "F1.2");
  EXPECT_EQ(r.FilterVersion, "FIR 7");
  EXPECT_EQ(r.SvFw, "SV 3.1");
  EXPECT_EQ(r.SwFw, "SW 2.0");
  EXPECT_EQ(r.AmpFw, "AMP 1.9");
  EXPECT_EQ(r.Length, 4);
  EXPECT_EQ(r.Position, 3) << "the device counts from 0, the table from 1";
}

TEST(DeviceInfoQueryTest, MacFromTheDocumentOnlyWhenTheRecordHasNone) {
  CannedHttpClient http(Document(DeviceEntries()));
  TZefoInfo r = Announced();
  // With the MAC cleared, the query must take the document's "mac" entry instead of keeping the
  // record's.
  r.MAC.clear();
  ASSERT_TRUE(QueryDeviceInfo(r, http));
  EXPECT_EQ(r.MAC, "00:1B:2C:3D:4E:5F");
}

TEST(DeviceInfoQueryTest, EveryQuoteIsRemoved) {
  auto entries = DeviceEntries();
  // As JSON this decodes to 30"77"1; the test expects every quote gone, with "30" still leading,
  // so the model is still read as "ZEFO T4".
  entries["serial"] = R"("30\"77\"1")";
  entries["amp_firmware"] = R"("\"quoted\"")";
  CannedHttpClient http(Document(entries));
  TZefoInfo r = Announced();
  ASSERT_TRUE(QueryDeviceInfo(r, http));
  EXPECT_FALSE(r.SrNr.contains('"')) << r.SrNr.toStdString();
  EXPECT_TRUE(r.SrNr.startsWith("30") && r.SrNr.endsWith("1")) << r.SrNr.toStdString();
  EXPECT_EQ(r.Modell, "ZEFO T4");
  EXPECT_FALSE(r.AmpFw.contains('"')) << r.AmpFw.toStdString();
  EXPECT_TRUE(r.AmpFw.contains("quoted"));
}

// Each JSON text goes into both system_length and system_pos. The expected value is the leading
// digits with an optional minus, 0 when there are none, and clamped at the qint32 maximum: "12abc"
// gives 12, "3.7" gives 3, "99999999999" gives 2147483647.
TEST(DeviceInfoQueryTest, WholeNumbersByTheirLeadingDigits) {
  struct Case {
    QString json;
    qint32 length;
  } cases[] = {
      {"4", 4},        {R"("4")", 4}, {R"("12abc")", 12},
      {R"("abc")", 0}, {"3.7", 3},    {R"("")", 0},
      {"0", 0},        {"-2", -2},    {"99999999999", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.toStdString());
    auto entries = DeviceEntries();
    entries["system_length"] = c.json;
    entries["system_pos"] = c.json;
    CannedHttpClient http(Document(entries));
    TZefoInfo r = Announced();
    ASSERT_TRUE(QueryDeviceInfo(r, http));
    EXPECT_EQ(r.Length, c.length);
    // Position is the read value plus one, so "-2" gives -1. At the clamped maximum it stays
    // 2147483647, because adding one there would overflow.
    EXPECT_EQ(r.Position, c.length == 2147483647 ? c.length : c.length + 1);
  }
}

// Only the first two characters decide: "84" alone is enough for "ZEFO K 24R", while "8" and ""
// are too short. A leading space is not trimmed, so " 30" is Unknown.
TEST(DeviceInfoQueryTest, ModelTable) {
  const std::pair<QString, QString> cases[] = {
      {"3012", "ZEFO T4"},    {"8012", "ZEFO T8"},  {"8112", "ZEFO K 12"}, {"8212", "ZEFO K 24"},
      {"8312", "ZEFO K 12R"}, {"84", "ZEFO K 24R"}, {"8512", "Unknown"},   {"03", "Unknown"},
      {"8", "Unknown"},       {"", "Unknown"},      {" 30", "Unknown"},
  };
  for (const auto& [serial, model] : cases) {
    SCOPED_TRACE(serial.toStdString());
    EXPECT_EQ(ModelNameForSerial(serial), model);
  }
}

TEST(DeviceInfoQueryTest, EveryMissingEntryFailsTheQuery) {
  // There are fourteen keys, and each pass removes exactly one of them, so the query must throw
  // for every single missing entry.
  for (const QString& missing : DeviceEntries().keys()) {
    SCOPED_TRACE(missing.toStdString());
    auto entries = DeviceEntries();
    entries.remove(missing);
    CannedHttpClient http(Document(entries));
    TZefoInfo r = Announced();
    EXPECT_THROW(QueryDeviceInfo(r, http), PlatformError);
  }
}

TEST(DeviceInfoQueryTest, DocumentThatIsNotJsonFailsTheQuery) {
  for (const QByteArray& body :
       {QByteArray("<html>busy</html>"), QByteArray(), QByteArray(R"({"mac": "00:1B)")}) {
    SCOPED_TRACE(body.toStdString());
    CannedHttpClient http(body);
    TZefoInfo r = Announced();
    EXPECT_THROW(QueryDeviceInfo(r, http), PlatformError);
  }
}

// With an error set, the client fails the post; the query must return false rather than throw, and
// leave the record as announced, with SrNr empty and Length 0.
TEST(DeviceInfoQueryTest, FailedRequestIsFalseAndLeavesTheRecord) {
  for (ErrorKind kind : {ErrorKind::Network, ErrorKind::Timeout, ErrorKind::Protocol,
                         ErrorKind::TooLarge, ErrorKind::Aborted}) {
    SCOPED_TRACE(static_cast<int>(kind));
    CannedHttpClient http(Document(DeviceEntries()));
    http.error = PlatformError(kind, QStringLiteral("request failed"));
    TZefoInfo r = Announced();
    EXPECT_FALSE(QueryDeviceInfo(r, http));
    EXPECT_EQ(r.MAC, "AA:BB:CC:DD:EE:FF");
    EXPECT_TRUE(r.SrNr.isEmpty());
    EXPECT_EQ(r.Length, 0);
  }
}

TEST(DeviceInfoQueryTest, PortIsOnlyInTheUrlWhenGiven) {
  // An explicit port is written as ":8080" after the host; without one, the port part is left out.
  EXPECT_EQ(DeviceInfoUrl("127.0.0.1", 8080),
            "http://127.0.0.1:8080/cgi-bin/zefo_webservice.cgi?action=200");
  EXPECT_EQ(DeviceInfoUrl("192.168.0.9"),
            "http://192.168.0.9/cgi-bin/zefo_webservice.cgi?action=200");
}

}  // namespace
