#pragma once
// What the shell needs to know about its standard output and the files it writes results
// to: the only other place besides the console where the operating system shows through.

#include <memory>
#include <ostream>
#include <string>

#include "platform/result.h"

namespace qob::platform {

// Whether standard output is a terminal.
bool StandardOutputIsTerminal();

// The width of the terminal on standard output in characters; 0 when it is not a
// terminal or does not say.
int StandardOutputColumns();

// Its height in lines; 0 when it is not a terminal or does not say.
int StandardOutputRows();

// Opens `path` for appending, creating it with permission bits 0644 (less what the umask
// takes away) when it does not exist.
Result<std::unique_ptr<std::ostream>> OpenForAppending(const std::string& path);

}  // namespace qob::platform
