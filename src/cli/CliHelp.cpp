/*
 * Holds the fixed usage pages printed for help and the line printed for --version. Usage picks a
 * page by topic, and VersionLine builds the version text. Nothing here reads the parser's limits
 * or defaults, so the ranges and defaults written in these texts must be kept in step with
 * CliArguments and CliCommand by hand.
 */
#include "cli/CliHelp.h"

QString CliHelp::Usage(CliCommand::Verb topic) {
  using Verb = CliCommand::Verb;
  // List, ServerCheck, Update and History each have their own page; Help, Version and any other
  // value get the overview.
  switch (topic) {
    case Verb::List:
      // The range 1 to 600 and the default 6 mirror CliArguments::kMaxWaitSeconds and the
      // waitSeconds default in CliCommand.
      return QStringLiteral(
          "Usage: zefoctl list [--adapter ADDRESS] [--wait SECONDS] [--json]\n"
          "\n"
          "Finds the loudspeakers on the local network as the window does (a probe\n"
          "every 2 seconds), asks each for its information and prints one line per\n"
          "device with the grid's columns. Devices older than the release in the\n"
          "cache (see server-check) are shown as marked.\n"
          "\n"
          "  --adapter ADDRESS  probe only through the adapter with this address\n"
          "  --wait SECONDS     how long to probe (1 to 600, default 6)\n"
          "  --json             one JSON document on standard output\n");
    case Verb::ServerCheck:
      // server-check accepts only --json, matching its column in the parser's option table.
      return QStringLiteral(
          "Usage: zefoctl server-check [--json]\n"
          "\n"
          "Runs the update-server check into the window's cache folder: fetches the\n"
          "release file and the firmware it names, or uses the cached files when\n"
          "the server cannot be reached. Prints the outcome (ready, cache,\n"
          "maintained, no_server, error) and the firmware file.\n"
          "\n"
          "  --json  one JSON document on standard output\n");
    case Verb::Update:
      // The bracketed choice reflects the parser's rule that update needs exactly one of
      // --all-outdated and --mac.
      return QStringLiteral(
          "Usage: zefoctl update (--all-outdated | --mac MAC ...) [--firmware FILE]\n"
          "                      [--adapter ADDRESS] [--wait SECONDS] [--check] [--json]\n"
          "\n"
          "Runs the update-server check and discovery, then updates the chosen\n"
          "devices exactly as the window's \"Start Update\" does. Progress goes to\n"
          "standard error, the result per device to standard output. With nothing\n"
          "to do it says so and exits 0.\n"
          "\n"
          "  --all-outdated     every device the window would mark (older than the release)\n"
          "  --mac MAC ...      these devices (0A:FF:00:01:02:03); repeatable\n"
          "  --firmware FILE    send this file instead of the release's firmware\n"
          "  --adapter ADDRESS  probe and update through the adapter with this address\n"
          "  --wait SECONDS     how long to probe before choosing (1 to 600, default 6)\n"
          "  --check            only say what would be updated; sends no firmware\n"
          "  --json             one JSON document on standard output, JSON lines on\n"
          "                     standard error\n");
    case Verb::History:
      // The range 1 to 100000 and the default 10 mirror kMaxHistoryRuns and the runs default;
      // --json | --csv reflects the parser refusing both together.
      return QStringLiteral(
          "Usage: zefoctl history [--runs N] [--json | --csv]\n"
          "\n"
          "Prints the update runs stored in the window's update history, newest\n"
          "first, each with its devices' results. A run that never ended (the\n"
          "program was stopped, or Ctrl-C) reads as interrupted.\n"
          "\n"
          "  --runs N  the N newest runs (1 to 100000, default 10)\n"
          "  --json    one JSON document on standard output\n"
          "  --csv     CSV, one line per device of each run, as the window exports it\n");
    default:
      // The exit codes listed here are the values of ExitCode, so a change to either needs the
      // same change in the other.
      return QStringLiteral(
          "Usage: zefoctl COMMAND [OPTIONS]\n"
          "\n"
          "Updates the firmware of ZEFO loudspeakers on the local network from a\n"
          "script, with the same discovery, cache and update as the window.\n"
          "\n"
          "Commands:\n"
          "  list          find the devices and print them\n"
          "  server-check  fetch the release and firmware into the cache\n"
          "  update        update outdated or chosen devices\n"
          "  history       the stored update runs and their results\n"
          "\n"
          "  zefoctl COMMAND --help   help on a command\n"
          "  zefoctl --version        the program's version\n"
          "\n"
          "Exit codes: 0 done or nothing to do, 1 some devices failed, 2 bad usage\n"
          "or input, 3 no adapter, discovery port taken or no firmware, 4 every\n"
          "chosen device failed. See zefoctl(1).\n");
  }
}

QString CliHelp::VersionLine() {
  // ZEFO_VERSION has to expand to a string literal, since QStringLiteral accepts only a literal.
  // The trailing newline lets the caller write the result as it is.
  return QStringLiteral("zefoctl ") + QStringLiteral(ZEFO_VERSION) + QLatin1Char('\n');
}
