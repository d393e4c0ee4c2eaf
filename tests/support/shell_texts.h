#pragma once
// The shell's fixed texts as a person at the console sees them, for the tests that
// compare its output exactly.

#include <string>
#include <string_view>

namespace qob::testing {

// The listing the flag parser writes for the shell's flags.
inline const std::string kShellUsage =
    "Usage of qob:\n"
    "  -cp string\n    \tConnection protocol (default \"tcp\")\n"
    "  -h string\n    \tHost - Host server address (default \"0.0.0.0\")\n"
    "  -n string\n    \tDB Name - Default connection is to the master database (default "
    "\"master\")\n"
    "  -p string\n    \tPort - Server connection port (default \"5461\")\n"
    "  -u string\n    \tUsername - DB login credentials username (default \"system\")\n";

// The banner from the three field texts with their padding.
inline std::string Banner(std::string_view hostField, std::string_view portField,
                          std::string_view protocolField) {
  return ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".- Successfully Started CLI Instance -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-                                   -.\n"
         ".-    Database:    QOB               -.\n"
         ".-    Version:     v0.1              -.\n"
         ".-                                   -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-      Connection Information       -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-                                   -.\n"
         ".-    Host: " +
         std::string(hostField) +
         " -.\n"
         ".-                                   -.\n"
         ".-    Server Port: " +
         std::string(portField) +
         "         -.\n"
         ".-    Protocol:    " +
         std::string(protocolField) +
         "         -.\n"
         ".-                                   -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.";
}

// What the shell shows from its start up to the prompt for the password.
inline std::string Opening(std::string_view banner) {
  return "\n" + std::string(banner) + "\n\npassword:";
}

}  // namespace qob::testing
