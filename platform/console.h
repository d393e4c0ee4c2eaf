#pragma once
// The console: the one place where the operating system shows through.

#include <string>

#include "platform/result.h"

namespace platform {

// Reads one line from standard input with echo off and restores the console's previous
// mode afterwards, on every path. Gives the bytes typed without the line end. Fails when
// standard input is not a console.
Result<std::string> ReadPassword();

}  // namespace platform
