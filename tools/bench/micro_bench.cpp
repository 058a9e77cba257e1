// Micro-benchmarks of the handlers that run again and again: the announcement
// of a known, unchanged device (every device answers every probe, every 2 s),
// and the readers of untrusted text. Each figure has a baseline beside it,
// measured in the same run; micro.sh pairs them up:
//
//   Announcement/KnownDevice   DeviceDiscovery::DataIn on a 200-row table
//     baseline Table/Locate    the bare DeviceTable::Locate of the same MAC
//   Announcement/InWindow      the same datagram through TMainForm::MCastDataIn
//     baseline Announcement/KnownDevice (what the window adds: its grid)
//   Version/Parse              ParseFirmwareVersion
//     baseline Version/DigitRuns   a bare scan of digit runs into four numbers
//   Release/Read               ReleaseFile::LoadFromBytes + IsReleaseOpen + ReadReleaseInfo
//     baseline Release/SplitLines  decoding and splitting into Name=Value pairs
//   Json/Document              JsonReader: parse and select the 14 entries
//     baseline Json/Library    nlohmann-json parse and the 14 lookups, bytes in
//   Refresh/InWindow           "Refresh", then 120 devices announced, queried
//                              (fake runner) and written into the window's grid
//     baseline Refresh/Bare    the same through DeviceDiscovery without a window
//   Window/Repaint             one full repaint of the window with 200 rows (no
//                              baseline: what the grid's refresh pacing weighs)
//
// The announcement benchmarks cycle through all 200 devices, as one probe's
// answers do; the "last row" variants take the device the lookup finds last.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/ScaledLayout.h"
#include "devices/Announcement.h"
#include "devices/DeviceDiscovery.h"
#include "devices/DeviceTable.h"
#include "devices/DiscoveryView.h"
#include "devices/FirmwareVersion.h"
#include "fakes/FakeQueryRunner.h"
#include "fakes/FakeUdpSocket.h"
#include "fakes/WindowServices.h"
#include "firmware/ReleaseFile.h"
#include "firmware/ReleaseReader.h"
#include "platform/JsonReader.h"
#include "support/PumpUntil.h"

namespace {

constexpr int kRows = 200;

// Device n (from 0): MAC 00:1B:2C:01:hi:lo, address 10.254.1.(n+1), place
// n % 4 in a system of 4, name "Hall-nnn".
struct FleetDevice {
  QByteArray announcement;
  QString mac;
  QString ip;
  int position = 0;
  int length = 4;
};

FleetDevice MakeDevice(int n) {
  FleetDevice d;
  const QByteArray macBytes =
      QByteArray::fromHex("001b2c01") + char((n + 1) >> 8) + char((n + 1) & 0xff);
  d.mac = MacToText(macBytes);
  d.ip = QStringLiteral("10.254.%1.%2").arg(1 + n / 250).arg(1 + n % 250);
  d.position = n % 4;
  d.announcement = QByteArray("INX_DR") + macBytes + QByteArray(2, '\0') + char(d.position) +
                   char(d.length) + QByteArray(12, '\0') +
                   QStringLiteral("Hall-%1").arg(n + 1, 3, 10, QLatin1Char('0')).toLatin1() + '\0';
  return d;
}

std::vector<FleetDevice> Fleet() {
  std::vector<FleetDevice> fleet;
  for (int n = 0; n < kRows; ++n) fleet.push_back(MakeDevice(n));
  return fleet;
}

// What a successful query gives for the device the runner was asked about.
TZefoInfo Answered(TZefoInfo r, const FleetDevice& d) {
  r.SrNr = QStringLiteral("30000042");
  r.Modell = QStringLiteral("ZEFO T4");
  r.BuildInfo = QStringLiteral("1.4-2105");
  r.Version = ParseFirmwareVersion(r.BuildInfo);
  r.Length = d.length;
  r.Position = d.position + 1;
  return r;
}

class QuietView : public DiscoveryView {
 public:
  void SetStatusLine(const QString&) override {}
  QString AdapterLabel() const override { return {}; }
  void SetAdapterLabel(const QString&) override {}
  void ShowQueryError(const QString&) override {}
};

// Discovery without a window, its table filled as after one probe round.
struct BareDiscovery {
  DeviceTable table;
  FakeUdpSocket udp;
  FakeQueryRunner queries;
  QuietView view;
  DeviceDiscovery discovery{table, udp, view, [] { return FirmwareVersion{}; }, queries};
  std::vector<FleetDevice> fleet = Fleet();
  long long changes = 0;

  BareDiscovery() {
    table.SetChangeListener([this] { ++changes; });
    udp.SetDataHandler([this](const Datagram& d) { discovery.DataIn(d); });
    discovery.StartDiscovery();
    for (const FleetDevice& d : fleet) {
      udp.Inject(d.announcement, d.ip);
      queries.Succeed(Answered(queries.started.value(0), d));
    }
  }
};

// The real main window on fakes, its grid filled the same way.
struct WindowDiscovery {
  WindowServices fakes;
  std::unique_ptr<TMainForm> form;
  std::vector<FleetDevice> fleet = Fleet();

  WindowDiscovery() {
    form = std::make_unique<TMainForm>(fakes.Services());
    form->show();
    // The update-server check (no server here) ends and starts discovery.
    PumpUntil([&] { return form->UpdateCheckThread == nullptr; }, 10000);
    form->StartDiscovery();
    for (const FleetDevice& d : fleet) {
      fakes.udp.Inject(d.announcement, d.ip);
      fakes.queries.Succeed(Answered(fakes.queries.started.value(0), d));
    }
    QCoreApplication::processEvents();
  }
  ~WindowDiscovery() { form.reset(); }
};

BareDiscovery* bare = nullptr;
WindowDiscovery* window = nullptr;

// Fails the benchmark when the table does not hold the whole fleet or an
// announcement started a query (the device would not be "known, unchanged").
bool Ready(benchmark::State& state, int rows, const FakeQueryRunner& queries) {
  if (rows != kRows) {
    state.SkipWithError("the table does not hold the fleet");
    return false;
  }
  if (!queries.started.isEmpty()) {
    state.SkipWithError("a known device was queried again");
    return false;
  }
  return true;
}

void SetRates(benchmark::State& state, long long changesBefore = -1, long long changesAfter = 0) {
  state.SetItemsProcessed(state.iterations());
  if (changesBefore >= 0 && state.iterations() > 0) {
    state.counters["changes_per_item"] =
        double(changesAfter - changesBefore) / double(state.iterations());
  }
}

void BM_TableLocate(benchmark::State& state) {
  const bool lastRow = state.range(0) != 0;
  std::vector<QString> macs;
  for (const FleetDevice& d : bare->fleet) macs.push_back(d.mac);
  size_t i = 0;
  const long long before = bare->changes;
  for (auto _ : state) {
    const QString& mac = lastRow ? macs.back() : macs[i++ % macs.size()];
    benchmark::DoNotOptimize(bare->table.Locate(DeviceColumn::MAC, mac));
  }
  SetRates(state, before, bare->changes);
}

void BM_AnnouncementKnownDevice(benchmark::State& state) {
  const bool lastRow = state.range(0) != 0;
  const std::vector<FleetDevice>& fleet = bare->fleet;
  size_t i = 0;
  const long long before = bare->changes;
  for (auto _ : state) {
    const FleetDevice& d = lastRow ? fleet.back() : fleet[i++ % fleet.size()];
    bare->udp.Inject(d.announcement, d.ip);
  }
  if (!Ready(state, bare->table.RecordCount(), bare->queries)) return;
  SetRates(state, before, bare->changes);
}

// One probe round's answers, then the event loop's turn (the grid repaints
// once for the burst, as it does in the program).
void BM_AnnouncementInWindow(benchmark::State& state) {
  const std::vector<FleetDevice>& fleet = window->fleet;
  size_t i = 0;
  for (auto _ : state) {
    const FleetDevice& d = fleet[i++ % fleet.size()];
    window->fakes.udp.Inject(d.announcement, d.ip);
    if (i % fleet.size() == 0) QCoreApplication::processEvents();
  }
  if (!Ready(state, window->form->Devices().RecordCount(), window->fakes.queries)) return;
  SetRates(state);
}

// "Refresh" and `count` devices answering: each announcement queried, each
// outcome written into its row, as after one probe (the query itself is the
// fake runner's, so this is the UI thread's share of a discovery).
template <typename Refresh, typename Deliver>
void RefreshRounds(benchmark::State& state, const std::vector<FleetDevice>& fleet,
                   FakeUdpSocket& udp, FakeQueryRunner& queries, Refresh refresh,
                   Deliver afterRound) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    refresh();
    for (int n = 0; n < count; ++n) {
      udp.Inject(fleet[n].announcement, fleet[n].ip);
      queries.Succeed(Answered(queries.started.value(0), fleet[n]));
    }
    afterRound();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_RefreshBare(benchmark::State& state) {
  RefreshRounds(
      state, bare->fleet, bare->udp, bare->queries, [] { bare->discovery.RestartDiscovery(); },
      [] {});
  if (bare->table.RecordCount() != state.range(0)) state.SkipWithError("rows missing");
}

void BM_RefreshInWindow(benchmark::State& state) {
  RefreshRounds(
      state, window->fleet, window->fakes.udp, window->fakes.queries,
      [] { window->form->ButtonAktualisierenClick(); }, [] { QCoreApplication::processEvents(); });
  if (window->form->Devices().RecordCount() != state.range(0)) state.SkipWithError("rows missing");
}

// One full repaint of the window with its grid filled: what each refresh of
// the grid during a discovery costs the UI thread at most.
void BM_WindowRepaint(benchmark::State& state) {
  QWidget* view = window->form->ScaledLayout1->viewport();
  for (auto _ : state) view->repaint();
  state.SetItemsProcessed(state.iterations());
}

const QStringList& VersionTexts() {
  static const QStringList texts = {QStringLiteral("1.4-2105"),        QStringLiteral("1.3-2000"),
                                    QStringLiteral("1.4-2000"),        QStringLiteral("1.4.2105"),
                                    QStringLiteral("5.0.3"),           QStringLiteral("2.4.0.17"),
                                    QStringLiteral("V1.4 build 2105"), QStringLiteral("11")};
  return texts;
}

void BM_ParseFirmwareVersion(benchmark::State& state) {
  const QStringList& texts = VersionTexts();
  qsizetype i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ParseFirmwareVersion(texts[i++ % texts.size()]));
  SetRates(state);
}

// The least any reader of such a text does: runs of ASCII digits into four
// 16-bit numbers.
FirmwareVersion DigitRuns(QStringView text) {
  quint16 n[4] = {};
  int place = 0;
  bool inRun = false;
  for (QChar c : text) {
    if (c >= u'0' && c <= u'9') {
      if (place < 4) n[place] = quint16(n[place] * 10 + (c.unicode() - u'0'));
      inRun = true;
    } else if (inRun) {
      ++place;
      inRun = false;
    }
  }
  return FirmwareVersion{quint32(n[2]) << 16 | n[3], quint32(n[0]) << 16 | n[1]};
}

void BM_VersionDigitRuns(benchmark::State& state) {
  const QStringList& texts = VersionTexts();
  qsizetype i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(DigitRuns(texts[i++ % texts.size()]));
  SetRates(state);
}

// The release file as the update server serves it (CR LF line ends).
QByteArray ReleaseBytes() {
  return QByteArrayLiteral(
      "Blocked=false\r\n"
      "ZEFO T4 Build Info=1.4\r\n"
      "ZEFO T4 Build Minor=2105\r\n"
      "ZEFO T4 FPGA-Version=3.2.0\r\n"
      "ZEFO T4 SV-Firmware=2.5.1\r\n"
      "ZEFO T4 SW-Firmware=1.4.2105\r\n"
      "ZEFO T4 Filterversion=12\r\n"
      "ZEFO T4 FileName=ZEFO_T4_1.4-2105.zefo\r\n"
      "ZEOF T4 FileSize=1048576\r\n"
      "ZEFO T4 DateTime=22.07.2021 14:30\r\n");
}

void BM_ReleaseRead(benchmark::State& state) {
  const QByteArray bytes = ReleaseBytes();
  const QString model = QStringLiteral("ZEFO T4");
  for (auto _ : state) {
    ReleaseFile file;
    file.LoadFromBytes(bytes);
    ReleaseInfo info;
    benchmark::DoNotOptimize(IsReleaseOpen(file));
    benchmark::DoNotOptimize(ReadReleaseInfo(file, model, info));
    if (info.FileName.isEmpty()) state.SkipWithError("release file not read");
  }
  SetRates(state);
}

void BM_ReleaseSplitLines(benchmark::State& state) {
  const QByteArray bytes = ReleaseBytes();
  for (auto _ : state) {
    QList<std::pair<QString, QString>> entries;
    const QString text = QString::fromLatin1(bytes);
    for (QStringView line : QStringView(text).split(u"\r\n", Qt::SkipEmptyParts)) {
      const qsizetype eq = line.indexOf(u'=');
      if (eq >= 0) entries.append({line.left(eq).toString(), line.mid(eq + 1).toString()});
    }
    benchmark::DoNotOptimize(entries.data());
  }
  SetRates(state);
}

// A device's information document as the devices send it (14 entries).
const std::string& DocumentText() {
  static const std::string text =
      "{\n \"mac\": \"00:1B:2C:01:00:2A\",\n \"serial\": \"80000042\",\n"
      " \"build_info\": \"1.3-2000\",\n \"fpga_firmware\": \"3.1.0\",\n"
      " \"filterversion\": \"11\",\n \"sv_firmware\": \"2.4.0\",\n"
      " \"sw_firmware\": \"1.3.2000\",\n \"amp_firmware\": \"5.0.3\",\n"
      " \"system_length\": 4,\n \"system_pos\": 1,\n \"system_master_id\": 0,\n"
      " \"user_length\": 1,\n \"user_pos\": 0,\n \"user_master_id\": \"\"\n}";
  return text;
}

const char* const kEntries[] = {"mac",           "serial",           "build_info",
                                "fpga_firmware", "filterversion",    "sv_firmware",
                                "sw_firmware",   "amp_firmware",     "system_length",
                                "system_pos",    "system_master_id", "user_length",
                                "user_pos",      "user_master_id"};

void BM_JsonReaderDocument(benchmark::State& state) {
  // The query hands the reader the body decoded from UTF-8, as here.
  const QByteArray body = QByteArray::fromStdString(DocumentText());
  QStringList paths;
  for (const char* entry : kEntries) paths << QStringLiteral("/json/") + QLatin1String(entry);
  for (auto _ : state) {
    JsonReader json;
    json.SetInputData(QString::fromUtf8(body));
    json.Parse();
    for (const QString& path : paths) {
      json.XPath(path);
      benchmark::DoNotOptimize(json.XText());
    }
  }
  SetRates(state);
}

void BM_JsonLibrary(benchmark::State& state) {
  const std::string& text = DocumentText();
  for (auto _ : state) {
    const nlohmann::json doc = nlohmann::json::parse(text);
    for (const char* entry : kEntries) benchmark::DoNotOptimize(doc.at(entry).dump());
  }
  SetRates(state);
}

}  // namespace

BENCHMARK(BM_TableLocate)->Name("Table/Locate")->ArgName("last_row")->Arg(0)->Arg(1);
BENCHMARK(BM_AnnouncementKnownDevice)
    ->Name("Announcement/KnownDevice")
    ->ArgName("last_row")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_AnnouncementInWindow)->Name("Announcement/InWindow");
BENCHMARK(BM_ParseFirmwareVersion)->Name("Version/Parse");
BENCHMARK(BM_VersionDigitRuns)->Name("Version/DigitRuns");
BENCHMARK(BM_ReleaseRead)->Name("Release/Read");
BENCHMARK(BM_ReleaseSplitLines)->Name("Release/SplitLines");
BENCHMARK(BM_JsonReaderDocument)->Name("Json/Document");
BENCHMARK(BM_JsonLibrary)->Name("Json/Library");
BENCHMARK(BM_WindowRepaint)->Name("Window/Repaint");
// Last: they leave 120 rows in the tables the announcement benchmarks use.
BENCHMARK(BM_RefreshBare)->Name("Refresh/Bare")->ArgName("devices")->Arg(120);
BENCHMARK(BM_RefreshInWindow)->Name("Refresh/InWindow")->ArgName("devices")->Arg(120);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  auto bareDiscovery = std::make_unique<BareDiscovery>();
  auto windowDiscovery = std::make_unique<WindowDiscovery>();
  bare = bareDiscovery.get();
  window = windowDiscovery.get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  window = nullptr;
  bare = nullptr;
  return 0;
}
