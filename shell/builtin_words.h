#pragma once
// The words the shell answers itself when one is a whole line: never sent to the server.

#include <string_view>

namespace qob::shell {

enum class BuiltinWord { kNone, kExit, kHelp, kVersion };

// The word `cmd` (trimmed) is, in any case; "exit;" is none and goes to the server.
BuiltinWord BuiltinWordOf(std::string_view cmd);

}  // namespace qob::shell
