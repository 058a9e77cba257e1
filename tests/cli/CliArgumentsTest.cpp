// The command line as typed: every bad input gives its one message (the
// program then exits 2 before it builds a single network service), and the
// good forms give the typed command.
#include <gtest/gtest.h>

#include "cli/CliArguments.h"

namespace {

using Verb = CliCommand::Verb;

// A computer with two addresses and three firmware files of interest.
CliArguments::Host TestHost() {
  // Host holds two callables: one returns the computer's addresses, the other checks a firmware
  // path and returns the reason it is unusable. The parser adds that reason to the message
  // "firmware file '<path>' ...".
  return CliArguments::Host{
      [] {
        return QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("10.254.0.1")};
      },
      [](const QString& path) {
        if (path == QLatin1String("/fw/missing.zefo")) return QStringLiteral("does not exist");
        if (path == QLatin1String("/fw/empty.zefo")) return QStringLiteral("is empty");
        if (path == QLatin1String("/fw/locked.zefo")) return QStringLiteral("cannot be read");
        // Any path not listed above gets an empty reason, so /fw/ok.zefo in the good-form test is
        // accepted.
        return QString();
      }};
}

// Every parse in these tests uses the same fixed host, so the address and firmware results are
// predictable.
CliArguments::Result Parse(const QStringList& args) {
  return CliArguments::Parse(args, TestHost());
}

// Each case pairs the arguments with the one exact message they must produce. Only the first error
// is reported, and it is checked word for word.
TEST(CliArguments, EveryBadInputGivesItsOneLineMessage) {
  const QString mac = QStringLiteral("0A:FF:00:01:02:03");
  const struct {
    QStringList args;
    const char* error;
  } cases[] = {
      {{}, "no command given; try 'zefoctl --help'"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
      {{"--json", "list"}, "unknown option '--json'; a command comes first"},
      {{"list", "--bogus"}, "unknown option '--bogus' for list"},
      {{"list", "--mac", mac}, "unknown option '--mac' for list"},
      {{"server-check", "--wait", "3"}, "unknown option '--wait' for server-check"},
      {{"list", "stray"}, "unexpected argument 'stray'"},
      {{"list", "--json=yes"}, "option --json takes no value"},
      {{"list", "--wait"}, "option --wait needs a value"},
      {{"list", "--wait", "--json"}, "option --wait needs a value"},
      {{"list", "--wait", "0"}, "--wait needs whole seconds from 1 to 600, not '0'"},
      {{"list", "--wait=6s"}, "--wait needs whole seconds from 1 to 600, not '6s'"},
      {{"list", "--wait", "601"}, "--wait needs whole seconds from 1 to 600, not '601'"},
      {{"list", "--adapter", "10.254.0.256"},
       "malformed address '10.254.0.256' for --adapter (expected an IPv4 address like "
       "192.168.1.10)"},
      {{"list", "--adapter", "eth0"},
       "malformed address 'eth0' for --adapter (expected an IPv4 address like 192.168.1.10)"},
      {{"list", "--adapter", "192.168.7.7"},
       "192.168.7.7 is not an address of this computer (--adapter)"},
      {{"update"}, "update needs --all-outdated or --mac MAC"},
      {{"update", "--all-outdated", "--mac", mac}, "--all-outdated and --mac exclude each other"},
      {{"update", "--mac", "0A:FF:00:01:02"},
       "malformed MAC '0A:FF:00:01:02' (expected six hex pairs like 0A:FF:00:01:02:03)"},
      {{"update", "--mac", mac, "0A:FF:00:01:02:G3"},
       "malformed MAC '0A:FF:00:01:02:G3' (expected six hex pairs like 0A:FF:00:01:02:03)"},
      {{"update", "--mac", "0A:FF-00:01:02:03"},
       "malformed MAC '0A:FF-00:01:02:03' (expected six hex pairs like 0A:FF:00:01:02:03)"},
      {{"update", "--all-outdated", "--firmware", "/fw/missing.zefo"},
       "firmware file '/fw/missing.zefo' does not exist"},
      {{"update", "--all-outdated", "--firmware", "/fw/empty.zefo"},
       "firmware file '/fw/empty.zefo' is empty"},
      {{"update", "--all-outdated", "--firmware=/fw/locked.zefo"},
       "firmware file '/fw/locked.zefo' cannot be read"},
      {{"history", "--runs"}, "option --runs needs a value"},
      {{"history", "--runs", "0"}, "--runs needs a whole number from 1 to 100000, not '0'"},
      {{"history", "--runs=-3"}, "--runs needs a whole number from 1 to 100000, not '-3'"},
      {{"history", "--runs", "ten"}, "--runs needs a whole number from 1 to 100000, not 'ten'"},
      {{"history", "--json", "--csv"}, "--json and --csv exclude each other"},
      {{"history", "--csv=yes"}, "option --csv takes no value"},
      {{"history", "--wait", "3"}, "unknown option '--wait' for history"},
      {{"history", "--mac", mac}, "unknown option '--mac' for history"},
      {{"list", "--runs", "3"}, "unknown option '--runs' for list"},
      {{"update", "--all-outdated", "--csv"}, "unknown option '--csv' for update"},
      {{"history", "3"}, "unexpected argument '3'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    // SCOPED_TRACE above names the joined arguments, so a failing case shows which input produced
    // it.
    const CliArguments::Result r = Parse(c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.toStdString(), c.error);
    // Each message must fit on one line.
    EXPECT_FALSE(r.error.contains(QLatin1Char('\n')));
  }
}

TEST(CliArguments, GoodFormsGiveTheTypedCommand) {
  // The three --mac values are a dash-separated lower-case MAC, a colon MAC, and a third that is
  // the same as the second once case is ignored. After normalising to upper case with colons and
  // dropping duplicates, two MACs remain.
  CliArguments::Result r = Parse({"update", "--mac", "0a-ff-00-01-02-03", "00:1B:2C:3D:4E:01",
                                  "--mac=00:1b:2c:3d:4e:01", "--adapter", "10.254.0.1", "--wait=3",
                                  "--firmware", "/fw/ok.zefo", "--check", "--json"});
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.command.verb, Verb::Update);
  // Normalised to the table's form, each device once.
  EXPECT_EQ(r.command.macs, (QStringList{"0A:FF:00:01:02:03", "00:1B:2C:3D:4E:01"}));
  EXPECT_EQ(r.command.adapter, QStringLiteral("10.254.0.1"));
  EXPECT_EQ(r.command.waitSeconds, 3);
  EXPECT_EQ(r.command.firmware, QStringLiteral("/fw/ok.zefo"));
  EXPECT_TRUE(r.command.check);
  EXPECT_TRUE(r.command.json);

  r = Parse({"list"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.command.verb, Verb::List);
  // Without --wait, the wait is 6 seconds; without --adapter, the adapter is empty.
  EXPECT_EQ(r.command.waitSeconds, 6);
  EXPECT_TRUE(r.command.adapter.isEmpty());

  r = Parse({"history", "--runs=3", "--csv"});
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.command.verb, Verb::History);
  EXPECT_EQ(r.command.runs, 3);
  EXPECT_TRUE(r.command.csv);
  // Without --runs, history shows 10 runs.
  EXPECT_EQ(Parse({"history"}).command.runs, 10);
}

// --help, -h or the help verb turn any command into Help, and helpTopic names the command. This
// holds even when other arguments would be errors on their own, such as --bogus or --runs 0.
TEST(CliArguments, HelpWinsOverEverythingElseAndNamesItsCommand) {
  const struct {
    QStringList args;
    Verb topic;
  } cases[] = {
      {{"--help"}, Verb::Help},
      {{"help"}, Verb::Help},
      {{"help", "update"}, Verb::Update},
      {{"list", "--bogus", "--help"}, Verb::List},
      {{"server-check", "-h"}, Verb::ServerCheck},
      {{"update", "--help"}, Verb::Update},
      {{"help", "history"}, Verb::History},
      {{"history", "--runs", "0", "--help"}, Verb::History},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const CliArguments::Result r = Parse(c.args);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.command.verb, Verb::Help);
    EXPECT_EQ(r.command.helpTopic, c.topic);
  }
  // --version alone gives the Version verb.
  EXPECT_EQ(Parse({"--version"}).command.verb, Verb::Version);
}

}  // namespace
