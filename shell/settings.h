#pragma once
// The five connection settings the shell reads from its command line.

#include <ostream>
#include <span>
#include <string>

namespace qob::shell {

// Held exactly as typed: nothing is checked or converted, so the banner, the data
// source name and the USE statement show what the user wrote.
struct Settings {
  std::string dbUsername = "system";
  std::string dbName = "master";
  std::string serverAddr = "0.0.0.0";
  std::string serverPort = "5461";
  std::string connProtocol = "tcp";
};

enum class SettingsOutcome {
  kParsed,
  kHelp,   // the listing was written to `diagnostics`
  kError,  // the parser's message and the listing were written to `diagnostics`
};

// `args` excludes the program name.
SettingsOutcome ParseSettings(std::span<const std::string> args, std::ostream& diagnostics,
                              Settings& settings);

}  // namespace qob::shell
