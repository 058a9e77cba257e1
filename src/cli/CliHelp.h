// CliHelp: zefoctl's usage texts, one per command and an overview, and its
// version line. Stateless; any thread.
#pragma once

#include <QString>

#include "cli/CliCommand.h"

class CliHelp {
 public:
  // `topic` Help gives the overview.
  static QString Usage(CliCommand::Verb topic);
  static QString VersionLine();
};
