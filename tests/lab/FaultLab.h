// FaultLab: fault runs with the real window in the virtual LAN of faults.json
// (one device per device fault, plus healthy ones). Each run switches one fault
// on through the simulator's control channel, makes it bite (a re-query, an
// update run, a new start for the update-server check), and returns what the
// user saw, whether the other devices were untouched, the longest stall of
// the UI thread's event loop, and the problems found: a row or file lost, a
// failure shown as success, a window that does not recover.
//
// UI thread only. Owns the windows, their services and the stall probe; the
// constructor switches every fault of the scenario off.
#pragma once

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <memory>

#include "app/DeviceGridModel.h"
#include "app/MainForm.h"
#include "devices/DeviceDiscovery.h"
#include "devices/DeviceInfoQuery.h"
#include "devices/UpdateState.h"
#include "lab/GarbageSender.h"
#include "lab/LanSupport.h"
#include "lab/RecordingTail.h"
#include "lab/UiStallProbe.h"
#include "support/PumpUntil.h"

struct FaultResult {
  QString fault;
  QString userSees;
  QString others;  // what became of the other devices
  bool othersOk = true;
  double stallMs = 0;
  double seconds = 0;
  QStringList problems;  // empty: the program coped
};

QString Str(const QJsonObject& o, const char* key);

// One Markdown table: fault | what the user sees | others unaffected | longest stall | result.
QString FaultTable(const QList<FaultResult>& results);

class FaultLab {
 public:
  static constexpr int kObserveMs = 7000;  // longer than a query's 4 s time-out and a probe
  static constexpr int kPosition = static_cast<int>(DeviceColumn::Position);

  FaultLab();

  ~FaultLab();

  // Empty when the LAN suits the runs: faults.json's devices, a control channel.
  QString Unsuitable() const;

  double RunMaxStallMs() const;

  // ---- the update-server check: a window per start, one cache folder

  struct ServerCase {
    const char* label;
    const char* fault;
    QJsonValue value;
    bool withoutFirmware;  // the release's firmware is not cached yet, so the download bites
    const char* expectedStatus;
  };

  static QList<ServerCase> ServerCases();

  // Runs `cases` (all by default), then a start without fault, which must be ready again.
  QList<FaultResult> ServerFaults(QList<ServerCase> cases = ServerCases());

  // ---- one window for garbage and device faults

  bool StartWindow(QString* why);

  // Garbage at `perSecond` for `seconds` to the PC's discovery port from a
  // host of its own in the devices' LAN. `hangingHost`: that host takes the
  // window's information requests and never answers them (each holds a query
  // until its time-out); otherwise it has no web service (refused at once).
  // Meanwhile a healthy device moves to another place in its system; its row
  // must follow.
  FaultResult Garbage(double seconds, int perSecond, bool hangingHost);

  // A fault of the information query. The victim moves to another place in
  // its system, so the next announcement makes the window ask it again.
  FaultResult DiscoveryFault(const QString& fault, QJsonValue value = QJsonValue::Undefined,
                             const QString& label = {});

  // The duplicate_mac device announces the MAC of another device. The
  // simulator gives it that MAC at its start, so this only watches the row
  // the two share: it must show one of them whole at any time.
  FaultResult DuplicateMac();

  // A fault of the update: the victim and two healthy peers are updated together.
  FaultResult UpdateFault(const QString& fault);

  TMainForm* Form();
  QString VictimOf(const QString& fault) const;

 private:
  // Healthy devices with a MAC of their own that join each update run and
  // move during the garbage; in faults.json the second one's fault (a slow
  // answer) is switched off but while its own run lasts.
  static inline const QStringList kPeers = {QStringLiteral("Name Without Zero"),
                                            QStringLiteral("HTTP Slow")};
  static inline const QString kEarlierFirmware = QStringLiteral("ZEFO_T4_1.3-0001.zefo");
  static inline const QString kReleaseFile = QStringLiteral("ZEFOInfo");

  // Back from its reboot after `seq` and shown so: "Reset OK", state 0, the release's build.
  bool Returned(const QJsonObject& d, int seq);

  // Those of `devices` that did not get the whole firmware or are not back with it.
  QStringList NotUpdated(const QList<QJsonObject>& devices, int seq);

  // The victim's row against what the device did: the simulator's recording
  // tells whether it installed the firmware and rebooted.
  static QStringList VictimProblems(const QString& fault, const QString& progress, int state,
                                    bool installed, bool returned);

  static double NowSeconds();

  static qint64 OversizedBytes(const QJsonValue& value);

  QJsonObject Device(const QString& name) const;
  QJsonValue ScenarioValue(const QString& name, const QString& fault) const;

  // ---- the control channel, with the stall probe paused

  bool Control(const QJsonObject& request);
  bool SetFault(const QString& device, const QString& fault, const QJsonValue& value);
  bool SetField(const QString& device, const QString& field, const QJsonValue& value);
  bool ServerFault(const QString& fault, const QJsonValue& value);

  // The devices' namespace, beside the PC's (run-in-lan.sh names them so).
  static QString LanNamespace();
  QString SubnetAddress(const QString& lastTwo) const;
  void Ip(QStringList args);

  // ---- rows

  DeviceTable& Table();
  int Row(const QString& mac);
  static int RowIn(DeviceTable& t, const QString& mac);
  int CountRows(const QString& mac);
  // The device's place in its system as it announces it (the row shows it plus 1).
  int Place(const QString& mac);
  QStringList RowTexts(int row);
  static QStringList Differences(const QStringList& a, const QStringList& b);
  QHash<QString, QStringList> Snapshot();
  // "Name: column ..." for every row of `before` (but `skip` and the shared
  // row) that is gone or differs.
  QStringList Changed(const QHash<QString, QStringList>& before, const QSet<QString>& skip);
  // How many rows Changed compares.
  int Compared(const QHash<QString, QStringList>& before, const QSet<QString>& skip) const;
  QStringList NewRows(const QHash<QString, QStringList>& before);
  // Devices without a row (rows are found by MAC, so a device that moved or
  // never came back still has its row).
  QStringList MissingRows();
  QStringList MissingRowsIn(DeviceTable& t);
  int MarkedCount();
  void DeselectAll();
  // A click on the row's glyph, as the user marks a device.
  void Mark(const QString& mac);
  bool ButtonsVisible();

  static void CloseWindow(std::unique_ptr<TMainForm>& form);

  // ---- the update-server check

  QString CacheDir() const;
  static void WriteFile(const QString& path, const QByteArray& bytes);
  QHash<QString, QByteArray> CacheHashes() const;
  bool FirmwareIsTheRelease() const;
  static QString StatusOf(const FaultResult& r);

  // A new window on the one cache folder, until its check has ended and
  // discovery has found every device.
  FaultResult ServerStart(const QString& label);

  FaultResult ServerFault(const ServerCase& c);

  QJsonObject info_;
  QJsonObject release_;
  QList<QJsonObject> devices_;
  QStringList setupProblems_;
  QSet<QString> sharedMacs_;
  RecordingTail tail_;
  UiStallProbe probe_;

  std::unique_ptr<LanServices> serverLan_;
  std::unique_ptr<TMainForm> serverForm_;

  LanServices lan_;
  std::unique_ptr<TMainForm> form_;
  QStringList startedHosts_;
  int ends_ = 0;
};
