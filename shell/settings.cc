/*
 * Turns the command line into a Settings value. Flags are registered with their defaults, then the
 * parser runs, and its outcome is mapped to the shell's own one. The caller's `settings` is
 * assigned only on success, so after help or an error it is unchanged.
 */
#include "shell/settings.h"

#include "platform/flags.h"

namespace qob::shell {

SettingsOutcome ParseSettings(std::span<const std::string> args, std::ostream& diagnostics,
                              Settings& settings) {
  platform::FlagSet flags("qob", diagnostics);
  const Settings defaults;
  const auto& dbUsername =
      flags.String("u", defaults.dbUsername, "Username - DB login credentials username");
  const auto& dbName =
      flags.String("n", defaults.dbName, "DB Name - Default connection is to the master database");
  const auto& serverAddr = flags.String("h", defaults.serverAddr, "Host - Host server address");
  const auto& serverPort = flags.String("p", defaults.serverPort, "Port - Server connection port");
  const auto& connProtocol = flags.String("cp", defaults.connProtocol, "Connection protocol");

  switch (flags.Parse(args)) {
    case platform::FlagSet::Outcome::kHelp:
      return SettingsOutcome::kHelp;
    case platform::FlagSet::Outcome::kError:
      return SettingsOutcome::kError;
    case platform::FlagSet::Outcome::kParsed:
      break;
  }
  // Filled by position, so the order must match the members of Settings: all five are strings, and
  // a swapped pair would still compile.
  settings = Settings{dbUsername, dbName, serverAddr, serverPort, connProtocol};
  return SettingsOutcome::kParsed;
}

}  // namespace qob::shell
