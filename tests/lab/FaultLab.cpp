/*
 * Injects faults into a simulated LAN of devices and an update server, then reads the main
 * window's device table and the simulator's event tail to record what a user would see, as
 * FaultResult rows that FaultTable turns into a Markdown table. The constructor reads the
 * simulator's description (release, devices), switches every scenario fault off except
 * duplicate_mac, and notes MACs that several devices share. StartWindow must succeed before
 * DiscoveryFault, DuplicateMac, UpdateFault or Garbage, since they read form_ through Table().
 * Each of those takes a Snapshot of all rows, the tail's last sequence number and the error count,
 * changes the simulator through Control, pumps the event loop, and compares. ServerFaults runs its
 * own windows on serverLan_ and checks the download cache, which CacheDir reads from serverLan_,
 * so the cache helpers work only while it runs.
 */
#include "lab/FaultLab.h"

// Returns an empty string when the key is missing or does not hold a string.
QString Str(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString();
}

// Each result becomes one table row. cell turns '|' into '/' so that no text can open an extra
// column, the stall is rounded to whole milliseconds, and the last column reads "ok (12.3 s)" when
// there are no problems, else "PROBLEM: " followed by the problems joined with "; ".
QString FaultTable(const QList<FaultResult>& results) {
  auto cell = [](QString text) { return text.replace(QLatin1Char('|'), QLatin1Char('/')); };
  QString out = QStringLiteral(
      "| Fault | What the user sees | Others unaffected | Longest stall | Result |\n"
      "|---|---|---|---|---|\n");
  for (const FaultResult& r : results) {
    out += QStringLiteral("| %1 | %2 | %3 %4 | %5 ms | %6 |\n")
               .arg(cell(r.fault), cell(r.userSees),
                    r.othersOk ? QStringLiteral("yes:") : QStringLiteral("NO:"), cell(r.others),
                    QString::number(qRound(r.stallMs)),
                    r.problems.isEmpty() ? QStringLiteral("ok (%1 s)").arg(r.seconds, 0, 'f', 1)
                                         : QStringLiteral("PROBLEM: ") +
                                               cell(r.problems.join(QStringLiteral("; "))));
  }
  return out;
}

// Outside the LAN only info_ is filled, leaving devices_ empty; Unsuitable then reports that
// first.
FaultLab::FaultLab() : info_(SimInfo()) {
  if (!InsideLan()) return;
  release_ = info_.value(QStringLiteral("release")).toObject();
  for (const QJsonValue& v : info_.value(QStringLiteral("devices")).toArray())
    devices_.append(v.toObject());
  // Every fault a device lists in its "faults" object is set to null, so each test starts from a
  // quiet device; each switch the simulator refuses is kept in setupProblems_ and makes the lab
  // unsuitable.
  for (const QJsonObject& d : devices_)
    for (const QString& fault : d.value(QStringLiteral("faults")).toObject().keys())
      if (fault != QLatin1String("duplicate_mac") &&
          !SetFault(Str(d, "name"), fault, QJsonValue::Null))
        setupProblems_ << QStringLiteral("cannot switch off %1 of %2").arg(fault, Str(d, "name"));
  // The simulator gives a duplicate MAC when it starts, for good: the two
  // devices share one row all the time, which flips between them.
  QHash<QString, int> macUse;
  // Counts devices per MAC: two devices announcing the same MAC give a count of 2, and that MAC
  // goes into sharedMacs_, which Changed and Compared skip because its row keeps flipping between
  // the two devices.
  for (const QJsonObject& d : devices_) ++macUse[Str(d, "mac")];
  for (auto it = macUse.begin(); it != macUse.end(); ++it)
    if (it.value() > 1) sharedMacs_ << it.key();
}

// CloseWindow copes with a window that was never opened.
FaultLab::~FaultLab() {
  CloseWindow(form_);
}

// Empty when the lab can run; otherwise only the first reason found, checked in this order: LAN,
// one victim for each of the four faults named here, every peer in kPeers, then the constructor's
// setup problems.
QString FaultLab::Unsuitable() const {
  if (!InsideLan()) return QStringLiteral("runs inside tools/lan/run-in-lan.sh");
  for (const char* fault : {"http_hang", "json_malformed", "ftp_login_refused", "duplicate_mac"})
    if (VictimOf(QLatin1String(fault)).isEmpty())
      return QStringLiteral("needs tools/scenarios/faults.json (no device with %1)")
          .arg(QLatin1String(fault));
  for (const QString& peer : kPeers)
    if (Device(peer).isEmpty()) return QStringLiteral("needs a device named \"%1\"").arg(peer);
  if (!setupProblems_.isEmpty()) return setupProblems_.join(QStringLiteral("; "));
  return {};
}

double FaultLab::RunMaxStallMs() const {
  return probe_.RunMaxMs();
}

// Each case gives a label, the server fault, its value (sent to the simulator as JSON, so a bool,
// a string or a number), whether the cached firmware is removed first, and the status line
// ServerFault expects.
QList<FaultLab::ServerCase> FaultLab::ServerCases() {
  return {
      {"server unreachable", "unreachable", true, false, "Server Download ready"},
      {"server 404 for the release", "404", "release", false, "Server Download ready"},
      {"server 404 for the firmware", "404", "firmware", true, "Unknown error!"},
      {"server 404 for both", "404", "both", true, "Unknown error!"},
      {"server cuts the download at 50%", "cut_mid_download", 0.5, true, "Unknown error!"},
      {"server blocked", "blocked", true, false, "Server is maintained, try later."},
      {"server states a wrong size (+1000)", "wrong_size", 1000, false,
       "No server found. Select Update File manually."},
      {"server slow (3 s before each answer)", "slow", 3, false, "Server Download ready"},
  };
}

// Uses a LanServices of its own, so the main window's lan_ is left alone. When the first start
// with an empty cache is not ready, that single result is returned and no case runs.
QList<FaultResult> FaultLab::ServerFaults(QList<ServerCase> cases) {
  QList<FaultResult> results;
  serverLan_ = std::make_unique<LanServices>();
  FaultResult first = ServerStart(QStringLiteral("first start, cache empty"));
  if (StatusOf(first) != QLatin1String("Server Download ready"))
    first.problems << QStringLiteral("the first start is not ready: ") + first.userSees;
  if (!first.problems.isEmpty()) return {first};
  // A 4096-byte earlier firmware is placed in the cache so each case can check that it is never
  // deleted or rewritten.
  WriteFile(CacheDir() + kEarlierFirmware, QByteArray(4096, '\x5a'));
  for (const ServerCase& c : cases) results.append(ServerFault(c));
  // The start after all cases shows whether the server recovers; this result is appended only when
  // it failed.
  FaultResult last = ServerStart(QStringLiteral("start after the faults"));
  if (StatusOf(last) != QLatin1String("Server Download ready") || !FirmwareIsTheRelease()) {
    last.problems << QStringLiteral("not ready again");
    results.append(last);
  }
  CloseWindow(serverForm_);
  serverLan_.reset();
  return results;
}

bool FaultLab::StartWindow(QString* why) {
  MainFormServices services = lan_.Services();
  // Wraps the job starter so each started host is recorded; UpdateFault waits until ends_, counted
  // by the observer below, equals the number of starts.
  services.startJob = [this, start = services.startJob](const UpdateRun::JobRequest& request,
                                                        const UpdateRun::JobHandlers& handlers) {
    startedHosts_.append(request.remoteHost);
    return start(request, handlers);
  };
  probe_.Start();
  form_ = std::make_unique<TMainForm>(services);
  form_->Run().AddObserver(
      UpdateRun::Observer{.jobEnded = [this](const UpdateRun::DeviceRecord&) { ++ends_; }});
  // Three waits in order, each with its own limit: the update check thread gone, the server's
  // firmware ready, and a row for every simulated device. why receives the reason for the first
  // that fails.
  if (!PumpUntil([&] { return form_->UpdateCheckThread == nullptr; }, 30000)) {
    *why = QStringLiteral("the update-server check did not end");
    return false;
  }
  if (form_->StatusLine() != QLatin1String("Server Download ready")) {
    *why = QStringLiteral("no firmware from the server: ") + form_->StatusLine();
    return false;
  }
  if (!PumpUntil([&] { return MissingRows().isEmpty(); }, 20000)) {
    *why = QStringLiteral("no rows for ") + MissingRows().join(QStringLiteral(", "));
    return false;
  }
  return true;
}

// Floods the PC's discovery port with datagrams from a made-up host and checks that a real
// device's change still reaches its row in time, that no garbage becomes a row and that other rows
// stay as they were.
FaultResult FaultLab::Garbage(double seconds, int perSecond, bool hangingHost) {
  FaultResult r;
  r.fault = QStringLiteral("garbage datagrams, %1 s at %2/s, %3")
                .arg(seconds)
                .arg(perSecond)
                .arg(hangingHost ? QStringLiteral("from a host whose web service never answers")
                                 : QStringLiteral("from a host without web service"));
  QElapsedTimer clock;
  clock.start();
  const QString lanNs = LanNamespace();
  const QString from = SubnetAddress(QStringLiteral("250.250"));
  Ip({QStringLiteral("addr"), QStringLiteral("add"), from + QStringLiteral("/32"),
      QStringLiteral("dev"), QStringLiteral("lan0")});
  probe_.Start();
  const QHash<QString, QStringList> before = Snapshot();
  const qsizetype errorsBefore = lan_.errors.shown.size();
  const int seq = tail_.LastSeq();
  const double floodStart = NowSeconds();
  GarbageSender sender;
  sender.Start(lanNs, from, hangingHost, Str(info_, "pc_address"), kDiscoveryPort, seconds,
               perSecond, 9454);
  // One second of flood has run before the real change is made.
  PumpFor(1000);

  const QJsonObject moved = Device(kPeers.first());
  // Place is 0-based, so a row showing Position 3 gives Place 2 and place 3; the device is told
  // system_pos 3, and movedShown waits for the row to show Position 4.
  const int place = Place(Str(moved, "mac")) + 1;
  SetField(Str(moved, "name"), QStringLiteral("system_pos"), place);
  QElapsedTimer sinceMove;
  sinceMove.start();
  qint64 shownAfterMs = -1;
  auto movedShown = [&] {
    // Keeps the first time the new place was seen, so later samples do not move it.
    if (shownAfterMs < 0 && Place(Str(moved, "mac")) == place) shownAfterMs = sinceMove.elapsed();
    return shownAfterMs >= 0;
  };
  // The first wait ends once the row followed and the sender stopped, bounded by the flood's
  // length plus 10 s; the second makes sure the sender stopped before floodEnd is taken.
  PumpUntil([&] { return movedShown() && !sender.Sending(); }, int(seconds * 1000) + 10000);
  PumpUntil([&] { return !sender.Sending(); }, 10000);
  const double floodEnd = NowSeconds();
  // A row that has not followed by now gets 30 more seconds after the flood.
  const bool shown = PumpUntil(movedShown, 30000);
  PumpFor(2000);
  // The two seconds of pumping before this let any late stall land in the measured phase.
  r.stallMs = probe_.PhaseMaxMs();
  sender.Stop();
  const GarbageSender::Counts counts = sender.Wait();

  if (!sender.Error().empty()) r.problems << QString::fromStdString(sender.Error());
  int probes = 0;
  // Counts probe_received events stamped inside the flood window; the tail's "t" is compared with
  // the epoch seconds of NowSeconds.
  for (const QJsonObject& e : tail_.Since(seq, QStringLiteral("probe_received"))) {
    const double t = e.value(QStringLiteral("t")).toDouble();
    probes += t >= floodStart && t <= floodEnd;
  }
  const QStringList newRows = NewRows(before);
  const QStringList errors = lan_.errors.shown.mid(errorsBefore);
  r.userSees =
      QStringLiteral(
          "%1 sent (%2 tagged, %3 empty, %4 not sent); %5 rows%6; %7 error "
          "boxes; status line \"%8\"; %9 probes went out during the flood")
          .arg(counts.sent)
          .arg(counts.tagged)
          .arg(counts.empty)
          .arg(counts.failed)
          .arg(form_->Devices().RecordCount())
          .arg(newRows.isEmpty() ? QString() : QStringLiteral(" (%1 new)").arg(newRows.size()))
          .arg(errors.size())
          .arg(form_->StatusLine())
          .arg(probes);
  // The moved device is skipped here, since its row is meant to change.
  const QStringList changed = Changed(before, {Str(moved, "mac")});
  r.others = shown ? QStringLiteral(
                         "\"%1\" moved during the flood, its row followed after "
                         "%2 s; other rows unchanged")
                         .arg(Str(moved, "name"))
                         .arg(shownAfterMs / 1000.0, 0, 'f', 1)
                   : QStringLiteral(
                         "\"%1\" moved during the flood, its row did not follow "
                         "within 30 s of the flood's end")
                         .arg(Str(moved, "name"));
  // Error boxes count as a problem but do not mark the other rows as affected.
  r.othersOk = shown && changed.isEmpty() && newRows.isEmpty();
  if (!shown) r.problems << QStringLiteral("a real device's change was held up by the garbage");
  if (!changed.isEmpty())
    r.problems << QStringLiteral("rows changed: ") + changed.join(QStringLiteral(", "));
  if (!newRows.isEmpty()) r.problems << QStringLiteral("garbage became rows");
  if (!errors.isEmpty()) r.problems << QStringLiteral("error boxes: ") + errors.first();
  Ip({QStringLiteral("addr"), QStringLiteral("del"), from + QStringLiteral("/32"),
      QStringLiteral("dev"), QStringLiteral("lan0")});
  r.seconds = clock.elapsed() / 1000.0;
  return r;
}

// Switches one fault on for its victim, moves the victim one place and watches its row for
// kObserveMs: a row that moves shows the device's answer was used, a row that keeps its data shows
// it was not.
FaultResult FaultLab::DiscoveryFault(const QString& fault, QJsonValue value, const QString& label) {
  FaultResult r;
  r.fault = label.isEmpty() ? fault : label;
  const QString name = VictimOf(fault), mac = Str(Device(name), "mac");
  // An undefined value takes the value that faults.json gives the victim for this fault.
  if (value.isUndefined()) value = ScenarioValue(name, fault);
  QElapsedTimer clock;
  clock.start();
  probe_.Start();
  if (!PumpUntil([&] { return MissingRows().isEmpty(); }, 15000))
    r.problems << QStringLiteral("rows missing before: ") +
                      MissingRows().join(QStringLiteral(", "));
  const QHash<QString, QStringList> before = Snapshot();
  const QStringList victimBefore = before.value(mac);
  // Wraps below 200: a device at place 199 is moved to 0.
  const int place = (Place(mac) + 1) % 200;
  const qsizetype errorsBefore = lan_.errors.shown.size();
  const int seq = tail_.LastSeq();

  SetFault(name, fault, value);
  SetField(name, QStringLiteral("system_pos"), place);
  // What the victim's row shows while the fault is on.
  bool gone = false, kept = true, movedOtherwise = false;
  qint64 movedAfterMs = -1;
  // The condition always returns false, so the loop runs the whole kObserveMs and only records
  // what it sees.
  PumpUntil(
      [&] {
        const int row = Row(mac);
        if (row < 0) {
          gone = true;
          return false;
        }
        const QStringList now = RowTexts(row);
        if (now == victimBefore) return false;
        kept = false;
        if (Place(mac) == place && movedAfterMs < 0) movedAfterMs = clock.elapsed();
        // Any row change that does not carry the new place means the row shows something the
        // device did not send.
        if (Place(mac) != place) movedOtherwise = true;
        return false;
      },
      kObserveMs);
  // Columns, errors, queries and answers are read while the fault is still on.
  const int row = Row(mac);
  const QStringList changedColumns =
      row < 0 ? QStringList() : Differences(victimBefore, RowTexts(row));
  const QStringList errors = lan_.errors.shown.mid(errorsBefore);
  const QList<QJsonObject> queries = tail_.Since(seq, QStringLiteral("http_request"), name);
  QStringList answers;
  for (const QJsonObject& e : tail_.Since(seq, QStringLiteral("http_response"), name)) {
    const QJsonValue status = e.value(QStringLiteral("status"));
    // A response without an HTTP status is listed by its outcome; each answer appears once, and
    // "none recorded" stands in when there was none.
    answers << (status.isNull() ? Str(e, "outcome") : QString::number(status.toInt()));
  }
  answers.removeDuplicates();
  if (answers.isEmpty()) answers << QStringLiteral("none recorded");
  const QString status = form_->StatusLine();

  SetFault(name, fault, QJsonValue::Null);
  // Recovery means the row reaches the new place once the fault is off, within 15 s.
  const bool recovered = PumpUntil([&] { return Place(mac) == place; }, 15000);
  r.stallMs = probe_.PhaseMaxMs();

  // gone outranks kept, so a row that vanished at any sample is reported as gone even if it came
  // back.
  QString rowText = gone   ? QStringLiteral("row gone")
                    : kept ? QStringLiteral("row keeps its data")
                           : QStringLiteral("row updated after %1 s (%2)")
                                 .arg(movedAfterMs / 1000.0, 0, 'f', 1)
                                 .arg(changedColumns.join(QStringLiteral(", ")));
  r.userSees =
      QStringLiteral("%1; %2 error box(es)%3; status line \"%4\" [%5 queries, answers: %6]")
          .arg(rowText)
          .arg(errors.size())
          .arg(errors.isEmpty() ? QString() : QStringLiteral(": \"%1\"").arg(errors.first()))
          .arg(status)
          .arg(queries.size())
          .arg(answers.join(QStringLiteral("/")));
  const QStringList changed = Changed(before, {mac});
  r.othersOk = changed.isEmpty();
  r.others = r.othersOk ? QStringLiteral("%1 other rows unchanged").arg(Compared(before, {mac}))
                        : changed.join(QStringLiteral(", "));
  if (!r.othersOk) r.problems << QStringLiteral("other rows changed");
  if (gone) r.problems << QStringLiteral("the victim's row was lost");
  if (movedOtherwise) r.problems << QStringLiteral("the row shows data the device never sent");
  // Only a slow answer, or an oversized one within kDeviceInfoMaxBodyBytes, still gives a usable
  // document: then the row must move, otherwise it must keep its data.
  const bool answerUsable =
      fault == QLatin1String("http_slow") || (fault == QLatin1String("json_oversized") &&
                                              OversizedBytes(value) <= kDeviceInfoMaxBodyBytes);
  if (answerUsable && movedAfterMs < 0) r.problems << QStringLiteral("the row was not updated");
  if (!answerUsable && !kept)
    r.problems << QStringLiteral("the row changed although the device gave no usable document");
  // Only a bad document is expected to raise an error box; a failed request must not raise one.
  const bool documentFault =
      fault == QLatin1String("json_malformed") || fault == QLatin1String("json_missing_entry");
  if (documentFault && errors.isEmpty()) r.problems << QStringLiteral("no error shown");
  if (!documentFault && !errors.isEmpty())
    r.problems << QStringLiteral("an error box for a failed request");
  // Equal sizes of the list and its set mean no error text was shown twice.
  if (errors.size() != QSet<QString>(errors.begin(), errors.end()).size())
    r.problems << QStringLiteral("the same error shown again");
  if (!recovered) r.problems << QStringLiteral("the row did not recover after the fault");
  r.seconds = clock.elapsed() / 1000.0;
  return r;
}

// Watches the single row two devices share for 8 s and records each name and address it shows, how
// often that changes, and whether a shown address does not belong to the shown name.
FaultResult FaultLab::DuplicateMac() {
  FaultResult r;
  r.fault = QStringLiteral("duplicate_mac");
  const QJsonObject copier = Device(VictimOf(r.fault));
  const QString mac = Str(copier, "mac");
  // Holds only the devices whose MAC equals the copier's, which includes the copier.
  QHash<QString, QString> ipOf;  // name -> address, of the devices announcing `mac`
  for (const QJsonObject& d : devices_)
    if (Str(d, "mac") == mac) ipOf.insert(Str(d, "name"), Str(d, "ip"));
  QElapsedTimer clock;
  clock.start();
  probe_.Start();
  PumpUntil([&] { return MissingRows().isEmpty(); }, 15000);
  const QHash<QString, QStringList> before = Snapshot();
  const int seq = tail_.LastSeq();
  QSet<QString> shownAs;
  int flips = 0;
  QString last;
  bool lost = false, mixed = false;
  PumpUntil(
      [&] {
        const int row = Row(mac);
        if (row < 0) {
          lost = true;
          return false;
        }
        const QString name = Table().TextAt(row, DeviceColumn::Name);
        const QString ip = Table().TextAt(row, DeviceColumn::IpAddress);
        // A name outside ipOf yields an empty address here, so any shown address counts as mixed.
        mixed |= ipOf.value(name) != ip;
        const QString now = name + QStringLiteral(" (") + ip + QLatin1Char(')');
        if (!last.isEmpty() && now != last) ++flips;
        last = now;
        shownAs << now;
        return false;
      },
      8000);
  r.stallMs = probe_.PhaseMaxMs();
  QStringList queried;
  for (auto it = ipOf.begin(); it != ipOf.end(); ++it)
    queried << QStringLiteral("%1 %2").arg(it.key()).arg(
        tail_.Since(seq, QStringLiteral("http_request"), it.key()).size());
  QStringList as = shownAs.values();
  as.sort();
  r.userSees = QStringLiteral("one row for both: it shows %1, %2 changes in 8 s [queries: %3]")
                   .arg(as.join(QStringLiteral(" or ")))
                   .arg(flips)
                   .arg(queried.join(QStringLiteral(", ")));
  // The empty skip set still leaves out sharedMacs_, which holds the shared row.
  const QStringList changed = Changed(before, {});
  r.othersOk = changed.isEmpty();
  r.others = r.othersOk ? QStringLiteral("%1 other rows unchanged").arg(Compared(before, {}))
                        : changed.join(QStringLiteral(", "));
  if (!r.othersOk) r.problems << QStringLiteral("other rows changed");
  if (lost) r.problems << QStringLiteral("the shared row vanished");
  if (mixed) r.problems << QStringLiteral("the row mixes the two devices' data");
  r.seconds = clock.elapsed() / 1000.0;
  return r;
}

// Marks the victim and every peer, switches the fault on and starts an update run, then checks the
// victim's row against what the simulator says happened and checks that the peers were updated and
// came back.
FaultResult FaultLab::UpdateFault(const QString& fault) {
  FaultResult r;
  r.fault = fault;
  const QString name = VictimOf(fault);
  const QJsonObject victim = Device(name);
  const QString mac = Str(victim, "mac");
  QList<QJsonObject> peers;
  for (const QString& peer : kPeers) peers.append(Device(peer));
  QElapsedTimer clock;
  clock.start();
  probe_.Start();
  PumpUntil([&] { return MissingRows().isEmpty(); }, 15000);
  // Clears earlier marks so only the victim and the peers take part in the run.
  DeselectAll();
  QSet<QString> inRun{mac};
  Mark(mac);
  for (const QJsonObject& p : peers) {
    Mark(Str(p, "mac"));
    inRun << Str(p, "mac");
  }
  if (MarkedCount() != inRun.size())
    r.problems << QStringLiteral("%1 rows marked, not %2").arg(MarkedCount()).arg(inRun.size());
  const QHash<QString, QStringList> before = Snapshot();
  const qsizetype errorsBefore = lan_.errors.shown.size();
  const int seq = tail_.LastSeq();
  SetFault(name, fault, ScenarioValue(name, fault));
  startedHosts_.clear();
  ends_ = 0;
  form_->ButtonStartUpdateClick();
  // Read right after the click, so it is the status the run starts with.
  const QString runStatus = form_->StatusLine();
  // Holds as soon as every started job has ended; with no job started it holds at once.
  const bool ended = PumpUntil([&] { return ends_ == startedHosts_.size(); }, 150000);
  // Read directly after the jobs ended, before any wait for devices to come back.
  const bool buttonsBack = ButtonsVisible();
  auto returned = [&](const QJsonObject& d) { return Returned(d, seq); };
  const bool peersBack =
      PumpUntil([&] { return std::all_of(peers.begin(), peers.end(), returned); }, 40000);
  const bool expectReturn = fault == QLatin1String("returns_with_new_address") ||
                            fault == QLatin1String("returns_with_new_position");
  if (expectReturn) PumpUntil([&] { return returned(victim); }, 40000);
  // Longer than the reboot silence of faults.json (2 s) plus a probe.
  if (fault == QLatin1String("never_returns")) PumpFor(8000);
  r.stallMs = probe_.PhaseMaxMs();

  const int row = Row(mac);
  DeviceTable& t = form_->Devices();
  const QString progress = row < 0 ? QString() : t.TextAt(row, DeviceColumn::Progress);
  // -1 marks a missing row, as does the empty progress text.
  const int state = row < 0 ? -1 : t.IntegerAt(row, DeviceColumn::Update);
  bool installed = false;
  // Installed when any reboot event for the victim since the run began says so.
  for (const QJsonObject& e : tail_.Since(seq, QStringLiteral("reboot"), name))
    installed |= e.value(QStringLiteral("installed")).toBool();
  const QStringList errors = lan_.errors.shown.mid(errorsBefore);
  const QString endStatus = form_->StatusLine();
  r.userSees = QStringLiteral(
                   "row: \"%1\", state %2%3; status line \"%4\"%5; buttons %6 after the "
                   "run; %7 error boxes")
                   .arg(progress)
                   .arg(state)
                   .arg(row < 0 ? QString()
                                : QStringLiteral(", %1, place %2")
                                      .arg(t.TextAt(row, DeviceColumn::IpAddress))
                                      .arg(t.IntegerAt(row, DeviceColumn::Position)))
                   .arg(runStatus)
                   .arg(endStatus == runStatus ? QStringLiteral(" (stays)")
                                               : QStringLiteral(", then \"%1\"").arg(endStatus))
                   .arg(buttonsBack ? QStringLiteral("back") : QStringLiteral("missing"))
                   .arg(errors.size());
  // The fault is switched off only after the row and the status line were read.
  SetFault(name, fault, QJsonValue::Null);

  // A peer counts as updated only when its last stored file has the release's SHA-256 and it has
  // come back showing the release.
  const QStringList peerTrouble = NotUpdated(peers, seq);
  const QStringList changed = Changed(before, inRun);
  r.othersOk = peerTrouble.isEmpty() && changed.isEmpty();
  r.others =
      QStringLiteral("peers %1; %2")
          .arg(
              peerTrouble.isEmpty()
                  ? QStringLiteral("updated and back with %1").arg(Str(release_, "version"))
                  : QStringLiteral("NOT updated: ") + peerTrouble.join(QStringLiteral(", ")),
              changed.isEmpty()
                  ? QStringLiteral("%1 rows outside the run unchanged").arg(Compared(before, inRun))
                  : changed.join(QStringLiteral(", ")));
  if (!ended) r.problems << QStringLiteral("jobs still running after 150 s");
  if (!buttonsBack) r.problems << QStringLiteral("buttons not back after the run");
  if (!peersBack || !peerTrouble.isEmpty()) r.problems << QStringLiteral("peers not updated");
  if (!changed.isEmpty()) r.problems << QStringLiteral("rows outside the run changed");
  if (row < 0) r.problems << QStringLiteral("the victim's row was lost");
  if (CountRows(mac) > 1) r.problems << QStringLiteral("two rows for one MAC");
  r.problems << VictimProblems(fault, progress, state, installed, returned(victim));
  r.seconds = clock.elapsed() / 1000.0;
  return r;
}

TMainForm* FaultLab::Form() {
  return form_.get();
}

// The first device whose faults list this fault, or empty when none does, which Unsuitable
// reports.
QString FaultLab::VictimOf(const QString& fault) const {
  for (const QJsonObject& d : devices_)
    if (d.value(QStringLiteral("faults")).toObject().contains(fault)) return Str(d, "name");
  return {};
}

// All four must hold: a device_returned event since seq, and a row showing "Reset OK", Update off
// and the release's version.
bool FaultLab::Returned(const QJsonObject& d, int seq) {
  const int row = Row(Str(d, "mac"));
  return !tail_.Since(seq, QStringLiteral("device_returned"), Str(d, "name")).isEmpty() &&
         row >= 0 && Table().TextAt(row, DeviceColumn::Progress) == QLatin1String("Reset OK") &&
         Table().IntegerAt(row, DeviceColumn::Update) == UpdateOff &&
         Table().TextAt(row, DeviceColumn::BuildInfo) == Str(release_, "version");
}

// Names each device whose last file_stored event since seq has the wrong hash, has no such event
// at all, or that has not returned.
QStringList FaultLab::NotUpdated(const QList<QJsonObject>& devices, int seq) {
  QStringList names;
  for (const QJsonObject& d : devices) {
    const QList<QJsonObject> stored =
        tail_.Since(seq, QStringLiteral("file_stored"), Str(d, "name"));
    if (stored.isEmpty() || Str(stored.last(), "sha256") != Str(release_, "sha256") ||
        !Returned(d, seq))
      names << Str(d, "name");
  }
  return names;
}

QStringList FaultLab::VictimProblems(const QString& fault, const QString& progress, int state,
                                     bool installed, bool returned) {
  QStringList problems;
  // The state test relies on every state from UpdateInstalling on meaning the installation began.
  const bool looksDone = progress == QLatin1String("Reset OK") ||
                         progress.startsWith(QLatin1String("Done!")) || state >= UpdateInstalling;
  if (looksDone && !installed) problems << QStringLiteral("failure shown as success");
  if (progress.startsWith(QLatin1String("ERROR!")) && installed)
    problems << QStringLiteral("success shown as failure");
  // These faults stop the job before the installation: the row must show an ERROR! text and be
  // marked again for a retry.
  const bool failsBeforeInstalling =
      fault == QLatin1String("ftp_login_refused") || fault == QLatin1String("ftp_stall") ||
      fault == QLatin1String("update_dir_missing") || fault == QLatin1String("install_stall");
  if (failsBeforeInstalling &&
      (!progress.startsWith(QLatin1String("ERROR!")) || state != UpdateMarked))
    problems << QStringLiteral("no error in the row, or not marked for a retry");
  const bool comesBack = fault == QLatin1String("returns_with_new_address") ||
                         fault == QLatin1String("returns_with_new_position");
  if (comesBack && !returned) problems << QStringLiteral("the device's return was not shown");
  if (fault == QLatin1String("never_returns") && state != UpdateResetting)
    problems << QStringLiteral("a device that never came back is not shown as resetting");
  return problems;
}

double FaultLab::NowSeconds() {
  return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// A missing or non-integer "size" counts as 1000000 bytes.
qint64 FaultLab::OversizedBytes(const QJsonValue& value) {
  return value.toObject().value(QStringLiteral("size")).toInteger(1000000);
}

QJsonObject FaultLab::Device(const QString& name) const {
  for (const QJsonObject& d : devices_)
    if (Str(d, "name") == name) return d;
  return {};
}

QJsonValue FaultLab::ScenarioValue(const QString& name, const QString& fault) const {
  return Device(name).value(QStringLiteral("faults")).toObject().value(fault);
}

// The blocking simulator request runs under a StallProbePause on probe_; a reply without "ok"
// counts as failure.
bool FaultLab::Control(const QJsonObject& request) {
  StallProbePause pause(probe_);
  return SimControl(request).value(QStringLiteral("ok")).toBool();
}

bool FaultLab::SetFault(const QString& device, const QString& fault, const QJsonValue& value) {
  return Control({{QStringLiteral("cmd"), QStringLiteral("fault")},
                  {QStringLiteral("device"), device},
                  {QStringLiteral("fault"), fault},
                  {QStringLiteral("value"), value}});
}

bool FaultLab::SetField(const QString& device, const QString& field, const QJsonValue& value) {
  return Control({{QStringLiteral("cmd"), QStringLiteral("set")},
                  {QStringLiteral("device"), device},
                  {QStringLiteral("field"), field},
                  {QStringLiteral("value"), value}});
}

bool FaultLab::ServerFault(const QString& fault, const QJsonValue& value) {
  return Control({{QStringLiteral("cmd"), QStringLiteral("server_fault")},
                  {QStringLiteral("fault"), fault},
                  {QStringLiteral("value"), value}});
}

// Derived from the PC namespace's name: "sim-pc" gives "sim-lan"; any other name gives an empty
// string.
QString FaultLab::LanNamespace() {
  QString pc = qEnvironmentVariable("ZEFO_SIM_NETNS");
  return pc.endsWith(QLatin1String("-pc")) ? pc.chopped(3) + QStringLiteral("-lan") : QString();
}

QString FaultLab::SubnetAddress(const QString& lastTwo) const {
  const QStringList pc = Str(info_, "pc_address").split(QLatin1Char('.'));
  return pc.mid(0, 2).join(QLatin1Char('.')) + QLatin1Char('.') + lastTwo;
}

// Runs "ip -n <namespace> …" synchronously; its exit code is ignored.
void FaultLab::Ip(QStringList args) {
  StallProbePause pause(probe_);
  args.prepend(LanNamespace());
  args.prepend(QStringLiteral("-n"));
  QProcess::execute(QStringLiteral("ip"), args);
}

DeviceTable& FaultLab::Table() {
  return form_->Devices();
}

int FaultLab::Row(const QString& mac) {
  return RowIn(Table(), mac);
}

// The first row showing this MAC, or -1 when none does.
int FaultLab::RowIn(DeviceTable& t, const QString& mac) {
  for (int i = 0; i < t.RecordCount(); ++i)
    if (t.TextAt(i, DeviceColumn::MAC) == mac) return i;
  return -1;
}

int FaultLab::CountRows(const QString& mac) {
  int n = 0;
  for (int i = 0; i < Table().RecordCount(); ++i) n += Table().TextAt(i, DeviceColumn::MAC) == mac;
  return n;
}

// Position is shown 1-based, so this gives 0 for the first place and -1 when the row is missing.
int FaultLab::Place(const QString& mac) {
  const int row = Row(mac);
  return row < 0 ? -1 : Table().IntegerAt(row, DeviceColumn::Position) - 1;
}

QStringList FaultLab::RowTexts(int row) {
  QStringList texts;
  for (int c = 0; c < kDeviceColumnCount; ++c) texts << Table().TextAt(row, DeviceColumn(c));
  return texts;
}

// Lists each differing column by name with its new text cut to 24 characters; value() turns a
// missing index into an empty string, so lists of unequal length can be compared.
QStringList FaultLab::Differences(const QStringList& a, const QStringList& b) {
  QStringList columns;
  for (int c = 0; c < kDeviceColumnCount; ++c)
    if (a.value(c) != b.value(c))
      columns << QStringLiteral("%1 \"%2\"")
                     .arg(QLatin1String(DeviceTable::Column(DeviceColumn(c)).name),
                          b.value(c).left(24));
  return columns;
}

// Keyed by MAC: when two rows show the same MAC, the later row's texts are kept.
QHash<QString, QStringList> FaultLab::Snapshot() {
  QHash<QString, QStringList> rows;
  for (int i = 0; i < Table().RecordCount(); ++i)
    rows.insert(Table().TextAt(i, DeviceColumn::MAC), RowTexts(i));
  return rows;
}

// A row is reported as gone or with its differing columns; skipped MACs and shared MACs are not
// looked at, and the name comes from the snapshot, so it is still known for a row that is gone.
QStringList FaultLab::Changed(const QHash<QString, QStringList>& before,
                              const QSet<QString>& skip) {
  QStringList changed;
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (skip.contains(it.key()) || sharedMacs_.contains(it.key())) continue;
    const int row = Row(it.key());
    const QString name = it.value().value(static_cast<int>(DeviceColumn::Name));
    if (row < 0)
      changed << name + QStringLiteral(": row gone");
    else if (RowTexts(row) != it.value())
      changed << name + QStringLiteral(": ") +
                     Differences(it.value(), RowTexts(row)).join(QStringLiteral(", "));
  }
  return changed;
}

// The number of rows Changed looks at, for the "N other rows unchanged" text.
int FaultLab::Compared(const QHash<QString, QStringList>& before, const QSet<QString>& skip) const {
  int n = 0;
  for (auto it = before.begin(); it != before.end(); ++it)
    n += !skip.contains(it.key()) && !sharedMacs_.contains(it.key());
  return n;
}

QStringList FaultLab::NewRows(const QHash<QString, QStringList>& before) {
  QStringList rows;
  for (int i = 0; i < Table().RecordCount(); ++i)
    if (!before.contains(Table().TextAt(i, DeviceColumn::MAC)))
      rows << Table().TextAt(i, DeviceColumn::MAC);
  return rows;
}

// Device names from the simulator with no row in the table.
QStringList FaultLab::MissingRows() {
  return MissingRowsIn(Table());
}

QStringList FaultLab::MissingRowsIn(DeviceTable& t) {
  QStringList missing;
  for (const QJsonObject& d : devices_)
    if (RowIn(t, Str(d, "mac")) < 0) missing << Str(d, "name");
  return missing;
}

int FaultLab::MarkedCount() {
  int n = 0;
  for (int i = 0; i < Table().RecordCount(); ++i)
    n += Table().IntegerAt(i, DeviceColumn::Update) == UpdateMarked;
  return n;
}

void FaultLab::DeselectAll() {
  // Stops as soon as nothing is marked, after at most two clicks.
  for (int i = 0; i < 2 && MarkedCount() > 0; ++i) form_->ButtonSelectAllClick();
}

void FaultLab::Mark(const QString& mac) {
  // Finds the grid column that shows the Update field; the click goes to that column and the MAC's
  // row, and only when the row is not marked yet.
  int column = 0;
  while (column < DeviceGridModel::kColumnCount &&
         DeviceGridModel::Column(column).column != DeviceColumn::Update)
    ++column;
  const int row = Row(mac);
  if (row >= 0 && Table().IntegerAt(row, DeviceColumn::Update) != UpdateMarked)
    form_->Grid1CellClick(column, row);
}

bool FaultLab::ButtonsVisible() {
  // isVisibleTo asks whether the button would show within the form, so the answer does not depend
  // on the window being on screen.
  return form_->ButtonSelectAll->isVisibleTo(form_.get()) &&
         form_->ButtonStartUpdate->isVisibleTo(form_.get()) &&
         form_->ButtonAktualisieren->isVisibleTo(form_.get());
}

// Resets the pointer even when it is already empty.
void FaultLab::CloseWindow(std::unique_ptr<TMainForm>& form) {
  if (form) form->close();  // frees the discovery port for the next window
  form.reset();
}

// Reads serverLan_, so it may be called only between its creation and reset in ServerFaults; the
// trailing separator lets a file name be appended directly.
QString FaultLab::CacheDir() const {
  return serverLan_->fs.appData + QDir::separator() + QStringLiteral("ZEFO_Downloads") +
         QDir::separator();
}

void FaultLab::WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QHash<QString, QByteArray> FaultLab::CacheHashes() const {
  QHash<QString, QByteArray> hashes;
  const QDir dir(CacheDir());
  // Hidden and system files are included so that any stray file in the cache is seen; the hashes
  // are raw SHA-256 bytes.
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly))
      hashes.insert(name, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
  }
  return hashes;
}

bool FaultLab::FirmwareIsTheRelease() const {
  // A missing cached file gives an empty hash, whose hex form does not match the release's hash.
  return CacheHashes().value(Str(release_, "file_name")).toHex() ==
         Str(release_, "sha256").toLatin1();
}

QString FaultLab::StatusOf(const FaultResult& r) {
  // The text between the first two double quotes: ServerStart puts the status there first, so
  // "\"Server Download ready\", buttons shown, …" gives Server Download ready.
  return r.userSees.section(QLatin1Char('"'), 1, 1);
}

// Closes the previous server window before opening a new one, then records the status, the button,
// the file label, whether every device got a row and whether each row shows its device's build.
FaultResult FaultLab::ServerStart(const QString& label) {
  FaultResult r;
  r.fault = label;
  CloseWindow(serverForm_);
  QElapsedTimer clock;
  clock.start();
  probe_.Start();
  serverForm_ = std::make_unique<TMainForm>(serverLan_->Services());
  TMainForm& form = *serverForm_;
  if (!PumpUntil([&] { return form.UpdateCheckThread == nullptr; }, 40000))
    r.problems << QStringLiteral("the check did not end");
  // Read as soon as the check has ended, before the wait for rows.
  const QString status = form.StatusLine();
  const bool found = PumpUntil([&] { return MissingRowsIn(form.Devices()).isEmpty(); }, 20000);
  r.stallMs = probe_.PhaseMaxMs();
  const bool buttons = form.ButtonStartUpdate->isVisibleTo(&form);
  r.userSees = QStringLiteral("\"%1\", buttons %2, file label \"%3\"")
                   .arg(status, buttons ? QStringLiteral("shown") : QStringLiteral("hidden"),
                        form.LabelAktFileName->text());
  QStringList wrong;
  DeviceTable& t = form.Devices();
  for (const QJsonObject& d : devices_) {
    const int row = RowIn(t, Str(d, "mac"));
    if (row >= 0 && t.TextAt(row, DeviceColumn::BuildInfo) != Str(d, "build_info"))
      wrong << Str(d, "name");
  }
  r.othersOk = found && wrong.isEmpty();
  r.others = found ? QStringLiteral("all %1 devices found").arg(devices_.size())
                   : QStringLiteral("no rows for ") + MissingRowsIn(t).join(QStringLiteral(", "));
  if (!wrong.isEmpty())
    r.others += QStringLiteral(", wrong build shown for ") + wrong.join(QStringLiteral(", "));
  if (!r.othersOk) r.problems << QStringLiteral("discovery affected");
  // An offered update must point at the cached release file, and that file's hash must match the
  // release.
  if (buttons &&
      (!FirmwareIsTheRelease() || form.FirmwarePath != CacheDir() + Str(release_, "file_name")))
    r.problems << QStringLiteral("update offered without the release's whole firmware");
  r.seconds = clock.elapsed() / 1000.0;
  return r;
}

// Sets one server fault, starts a window under it, switches the fault off, and then compares the
// cache's hashes before and after to list every file deleted, replaced or stored.
FaultResult FaultLab::ServerFault(const ServerCase& c) {
  const QString firmware = Str(release_, "file_name");
  // For cases without firmware the cached release firmware is removed first, so the start has to
  // download it.
  if (c.withoutFirmware) QFile::remove(CacheDir() + firmware);
  const QHash<QString, QByteArray> before = CacheHashes();
  ServerFault(QLatin1String(c.fault), c.value);
  FaultResult r = ServerStart(QLatin1String(c.label));
  ServerFault(QLatin1String(c.fault), QJsonValue::Null);
  CloseWindow(serverForm_);
  const QHash<QString, QByteArray> after = CacheHashes();

  QStringList cache;
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (!after.contains(it.key()))
      cache << it.key() + QStringLiteral(" deleted");
    else if (after.value(it.key()) != it.value())
      cache << it.key() + QStringLiteral(" replaced");
  }
  for (auto it = after.begin(); it != after.end(); ++it)
    if (!before.contains(it.key())) cache << it.key() + QStringLiteral(" stored");
  r.userSees += QStringLiteral("; cache: ") +
                (cache.isEmpty() ? QStringLiteral("unchanged") : cache.join(QStringLiteral(", ")));

  if (StatusOf(r) != QLatin1String(c.expectedStatus))
    r.problems << QStringLiteral("expected \"%1\"").arg(QLatin1String(c.expectedStatus));
  if (after.value(kEarlierFirmware) != before.value(kEarlierFirmware))
    r.problems << QStringLiteral("an earlier release's file was touched");
  // Only the release file, the release's firmware and the earlier firmware may stay in the cache.
  for (const QString& name : after.keys())
    if (name != kReleaseFile && name != firmware && name != kEarlierFirmware)
      r.problems << QStringLiteral("left a stray file ") + name;
  // When the release cannot be had, the cached release file must stay exactly as it was.
  const bool releaseUnavailable = c.value == QJsonValue(QStringLiteral("release")) ||
                                  c.value == QJsonValue(QStringLiteral("both")) ||
                                  QLatin1String(c.fault) == QLatin1String("unreachable");
  if (releaseUnavailable && after.value(kReleaseFile) != before.value(kReleaseFile))
    r.problems << QStringLiteral("the cached release file was changed");
  if (StatusOf(r) == QLatin1String("Unknown error!") && after.contains(firmware))
    r.problems << QStringLiteral("a failed download left a firmware file");
  return r;
}
