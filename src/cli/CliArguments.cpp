/*
 * Turns the command-line words, without the program name, into a CliCommand or a one-line error.
 * Parse first settles the word that picks the command: help, --help, -h, --version or one of the
 * four verbs. It then walks the remaining words once, using the option table to learn which
 * options each verb accepts and which take a value, and keeps values as text. Numeric ranges,
 * option conflicts and the Host checks for --adapter and --firmware run only after that walk, so a
 * later --wait or --runs replaces an earlier one before it is judged.
 */
#include "cli/CliArguments.h"

#include <QRegularExpression>

namespace {

using Verb = CliCommand::Verb;

struct VerbName {
  Verb verb;
  const char* name;
};
// Only these four verbs can be typed as a command; Help and Version are reached through help,
// --help, -h and --version instead.
constexpr VerbName kVerbs[] = {{Verb::List, "list"},
                               {Verb::ServerCheck, "server-check"},
                               {Verb::Update, "update"},
                               {Verb::History, "history"}};

struct Option {
  const char* name;
  bool takesValue;
  bool list, serverCheck, update, history;  // the commands that know it
};
// Each row holds the name, whether it takes a value, then whether list, server-check, update and
// history accept it; --json is accepted by all four verbs and --check only by update.
constexpr Option kOptions[] = {
    {"--json", false, true, true, true, true},
    {"--adapter", true, true, false, true, false},
    {"--wait", true, true, false, true, false},
    {"--check", false, false, false, true, false},
    {"--all-outdated", false, false, false, true, false},
    {"--mac", true, false, false, true, false},
    {"--firmware", true, false, false, true, false},
    {"--runs", true, false, false, false, true},
    {"--csv", false, false, false, false, true},
};

// Finds the row with exactly this name and returns it only if the verb accepts it. An option that
// belongs to another verb gives nullptr just like an unknown one, so both lead to the same error.
// Any verb other than List, ServerCheck and History reads the update column.
const Option* FindOption(const QString& name, Verb verb) {
  for (const Option& o : kOptions) {
    if (name != QLatin1String(o.name)) continue;
    const bool known = verb == Verb::List          ? o.list
                       : verb == Verb::ServerCheck ? o.serverCheck
                       : verb == Verb::History     ? o.history
                                                   : o.update;
    return known ? &o : nullptr;
  }
  return nullptr;
}

// Gives the typed word for a verb. Help and Version have no entry in the table, so they give an
// empty string.
QString VerbText(Verb verb) {
  for (const VerbName& v : kVerbs)
    if (v.verb == verb) return QLatin1String(v.name);
  return {};
}

bool IsHelp(const QString& arg) {
  return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Dotted decimal IPv4, four numbers from 0 to 255, no leading zeros.
bool IsIpv4(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
                     "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
  return form.match(text).hasMatch();
}

// A Result starts with ok false, so only the error needs setting.
CliArguments::Result Fail(const QString& error) {
  CliArguments::Result r;
  r.error = error;
  return r;
}

// Help counts as success; topic Help means the overview, and a verb means that verb's own page.
CliArguments::Result Help(Verb topic) {
  CliArguments::Result r;
  r.ok = true;
  r.command.verb = Verb::Help;
  r.command.helpTopic = topic;
  return r;
}

}  // namespace

QString CliArguments::NormalizeMac(const QString& text) {
  // Accepts six hex pairs in any letter case, joined by colons or hyphens.
  static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$"));
  if (!form.match(text).hasMatch()) return {};
  // Mixed separators are a typing error rather than a form.
  if (text.contains(QLatin1Char(':')) && text.contains(QLatin1Char('-'))) return {};
  // Example: 0a-ff-00-01-02-03 becomes 0A:FF:00:01:02:03, the single form kept in
  // CliCommand::macs, so the same device typed two ways compares equal.
  QString mac = text.toUpper();
  mac.replace(QLatin1Char('-'), QLatin1Char(':'));
  return mac;
}

CliArguments::Result CliArguments::Parse(const QStringList& args, const Host& host) {
  if (args.isEmpty()) return Fail(QStringLiteral("no command given; try 'zefoctl --help'"));
  const QString& first = args.first();
  // Help and --version are honoured only as the first word; any words after them are ignored.
  if (IsHelp(first)) return Help(Verb::Help);
  if (first == QLatin1String("help")) {
    // A bare help gives the overview, and help update gives update's page; any word after the
    // second is ignored.
    if (args.size() == 1) return Help(Verb::Help);
    for (const VerbName& v : kVerbs)
      if (args[1] == QLatin1String(v.name)) return Help(v.verb);
    return Fail(QStringLiteral("unknown command '%1'").arg(args[1]));
  }
  if (first == QLatin1String("--version")) {
    Result r;
    r.ok = true;
    r.command.verb = Verb::Version;
    return r;
  }

  Result r;
  bool knownVerb = false;
  // The verb names all differ, so at most one entry matches.
  for (const VerbName& v : kVerbs) {
    if (first == QLatin1String(v.name)) {
      r.command.verb = v.verb;
      knownVerb = true;
    }
  }
  if (!knownVerb) {
    // A leading dash means an option was typed before any command.
    if (first.startsWith(QLatin1Char('-')))
      return Fail(QStringLiteral("unknown option '%1'; a command comes first").arg(first));
    return Fail(QStringLiteral("unknown command '%1'").arg(first));
  }
  CliCommand& c = r.command;
  const Verb verb = c.verb;
  // --help or -h anywhere after the command wins before any other check, so update --bogus -h
  // shows update's help rather than an error.
  for (qsizetype i = 1; i < args.size(); ++i)
    if (IsHelp(args[i])) return Help(verb);

  bool macListOpen = false;  // "--mac A B C": plain words after --mac are MACs
  QString waitText;
  bool waitGiven = false;
  QString runsText;
  bool runsGiven = false;
  // A word without a leading dash is accepted only as another MAC following --mac, and any option
  // closes that list. Example: update --mac 0a-ff-00-01-02-03 0A:FF:00:01:02:04 --check collects
  // two MACs, then sets check.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (!arg.startsWith(QLatin1String("-"))) {
      if (!macListOpen) return Fail(QStringLiteral("unexpected argument '%1'").arg(arg));
      const QString mac = NormalizeMac(arg);
      if (mac.isEmpty())
        return Fail(QStringLiteral("malformed MAC '%1' (expected six hex pairs like "
                                   "0A:FF:00:01:02:03)")
                        .arg(arg));
      // A MAC given twice is kept once, in the order it was first seen.
      if (!c.macs.contains(mac)) c.macs.append(mac);
      continue;
    }
    macListOpen = false;
    // Both --wait 10 and --wait=10 are read; the table is searched with the part before '='.
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? arg : arg.left(eq);
    const Option* option = FindOption(name, verb);
    if (!option)
      return Fail(QStringLiteral("unknown option '%1' for %2").arg(name, VerbText(verb)));
    QString value;
    if (option->takesValue) {
      if (eq >= 0) {
        value = arg.mid(eq + 1);
      } else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) {
        value = args[++i];
      }
      // An empty value after '=' fails the same way, for example --runs=.
      if (value.isEmpty()) return Fail(QStringLiteral("option %1 needs a value").arg(name));
    } else if (eq >= 0) {
      return Fail(QStringLiteral("option %1 takes no value").arg(name));
    }

    // Options are only recorded here; --wait and --runs keep their text for the range checks after
    // the loop.
    if (name == QLatin1String("--json")) {
      c.json = true;
    } else if (name == QLatin1String("--csv")) {
      c.csv = true;
    } else if (name == QLatin1String("--runs")) {
      runsText = value;
      runsGiven = true;
    } else if (name == QLatin1String("--check")) {
      c.check = true;
    } else if (name == QLatin1String("--all-outdated")) {
      c.allOutdated = true;
    } else if (name == QLatin1String("--wait")) {
      waitText = value;
      waitGiven = true;
    } else if (name == QLatin1String("--firmware")) {
      c.firmware = value;
    } else if (name == QLatin1String("--adapter")) {
      if (!IsIpv4(value))
        return Fail(QStringLiteral("malformed address '%1' for --adapter (expected an IPv4 "
                                   "address like 192.168.1.10)")
                        .arg(value));
      c.adapter = value;
    } else if (name == QLatin1String("--mac")) {
      const QString mac = NormalizeMac(value);
      if (mac.isEmpty())
        return Fail(QStringLiteral("malformed MAC '%1' (expected six hex pairs like "
                                   "0A:FF:00:01:02:03)")
                        .arg(value));
      if (!c.macs.contains(mac)) c.macs.append(mac);
      // Opens the list, so the plain words that follow count as more MACs.
      macListOpen = true;
    }
  }

  if (waitGiven) {
    bool number = false;
    // toInt accepts only a whole number, so 2.5 and 10s fail. 600 passes, while 601 and 0 do not.
    const int seconds = waitText.toInt(&number);
    if (!number || seconds < 1 || seconds > kMaxWaitSeconds)
      return Fail(QStringLiteral("--wait needs whole seconds from 1 to %1, not '%2'")
                      .arg(kMaxWaitSeconds)
                      .arg(waitText));
    c.waitSeconds = seconds;
  }
  if (runsGiven) {
    bool number = false;
    const int runs = runsText.toInt(&number);
    if (!number || runs < 1 || runs > kMaxHistoryRuns)
      return Fail(QStringLiteral("--runs needs a whole number from 1 to %1, not '%2'")
                      .arg(kMaxHistoryRuns)
                      .arg(runsText));
    c.runs = runs;
  }
  // Only history accepts --csv, so this meets history --json --csv.
  if (c.json && c.csv) return Fail(QStringLiteral("--json and --csv exclude each other"));
  // update has to name its devices in exactly one way.
  if (verb == Verb::Update) {
    if (c.allOutdated && !c.macs.isEmpty())
      return Fail(QStringLiteral("--all-outdated and --mac exclude each other"));
    if (!c.allOutdated && c.macs.isEmpty())
      return Fail(QStringLiteral("update needs --all-outdated or --mac MAC"));
  }
  if (!c.adapter.isEmpty()) {
    // Without a localAddresses function the list is empty, so any --adapter is refused.
    const QStringList local = host.localAddresses ? host.localAddresses() : QStringList();
    if (!local.contains(c.adapter))
      return Fail(
          QStringLiteral("%1 is not an address of this computer (--adapter)").arg(c.adapter));
  }
  // Without a firmwareFileProblem function the file is not checked here.
  if (!c.firmware.isEmpty() && host.firmwareFileProblem) {
    const QString problem = host.firmwareFileProblem(c.firmware);
    if (!problem.isEmpty())
      return Fail(QStringLiteral("firmware file '%1' %2").arg(c.firmware, problem));
  }
  r.ok = true;
  return r;
}
