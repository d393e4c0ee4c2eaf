#pragma once
// The shell from its flags to its exit status: banner, password, opening the database,
// selecting it, the command loop and the closing summary.

#include <functional>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "platform/logger.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "sql/sql.h"

namespace qob::shell {

// Where the shell talks to its user.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& diagnostics;  // the flag parser's messages and listing
  std::function<sql::Result<std::string>()> readPassword;
  bool atTerminal;  // `in` is the process's standard input, and that is a terminal
  const platform::Logger& logger;
  Screen screen = {};  // whether `out` is a terminal
};

// "user:password@protocol(host:port)/database?interpolateParams=true", nothing escaped:
// the driver decides what the settings mean. `moreParams` ("&name=value...") follow.
std::string ComposeDSN(const Settings& settings, std::string_view dbPassword,
                       std::string_view moreParams = {});

// Gives the exit status: 0 for a normal end, a failed USE statement or an unreadable
// password, 1 for a line that failed under \bail on, 2 for a bad flag. A data source name the
// driver rejects goes through the logger's fatal form, which ends the process with status 1.
int RunShell(std::span<const std::string> args, const Console& console);

}  // namespace qob::shell
