// CliCommand: one zefoctl invocation as typed values, the result of reading
// the command line (CliArguments). A plain value; any thread.
#pragma once

#include <QString>
#include <QStringList>

// The program's exit codes; the man page lists the same table.
enum class ExitCode : int {
  Ok = 0,          // every chosen device verified, or nothing to do
  SomeFailed = 1,  // some devices failed or did not come back; stopped by Ctrl-C
  Usage = 2,       // bad usage or bad input
  NoResource = 3,  // no usable adapter, discovery port taken, no firmware
  AllFailed = 4,   // every chosen device failed
};

struct CliCommand {
  enum class Verb { Help, Version, List, ServerCheck, Update, History };

  Verb verb = Verb::Help;
  // For Help: the command whose help was asked for (List, ServerCheck,
  // Update, History), or Help itself for the overview.
  Verb helpTopic = Verb::Help;

  QString adapter;           // --adapter: a local IPv4 address; empty: every adapter
  int waitSeconds = 6;       // --wait: how long discovery probes
  bool json = false;         // --json
  bool check = false;        // update --check: say what would be done, send no firmware
  bool allOutdated = false;  // update --all-outdated
  QStringList macs;          // update --mac, as "0A:FF:00:01:02:03" (capitals)
  QString firmware;          // update --firmware: a file chosen instead of the release's
  int runs = 10;             // history --runs: how many of the newest runs
  bool csv = false;          // history --csv
};
