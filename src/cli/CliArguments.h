// CliArguments: reads zefoctl's command line into a CliCommand, or into the
// one-line message that says what was wrong (exit code 2). Everything that
// can be told without the network is checked here, so bad input never
// reaches discovery: unknown commands and options, malformed MACs and
// addresses, an address that is not this computer's, a firmware file that is
// missing, unreadable or empty, a run count that is no count.
//
// Stateless; any thread. The host facts come in through Host so tests need
// no adapters and no files.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "cli/CliCommand.h"

class CliArguments {
 public:
  struct Host {
    // This computer's IPv4 addresses; asked only when --adapter is given.
    std::function<QStringList()> localAddresses;
    // Why a firmware file cannot be sent ("does not exist", "is empty",
    // "cannot be read"), empty when it can.
    std::function<QString(const QString& path)> firmwareFileProblem;
  };

  struct Result {
    bool ok = false;
    CliCommand command;
    QString error;  // one line, without the program name; set when !ok
  };

  static constexpr int kMaxWaitSeconds = 600;
  static constexpr int kMaxHistoryRuns = 100000;

  // `args` without the program name.
  static Result Parse(const QStringList& args, const Host& host);

  // "0a-ff-00-01-02-03" and "0A:FF:00:01:02:03" both give the second form;
  // empty for anything else.
  static QString NormalizeMac(const QString& text);
};
