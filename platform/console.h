#pragma once
// The console: the one place where the operating system shows through.

#include <string>

#include "platform/result.h"

namespace qob::platform {

// Reads one line from standard input with echo off and restores the console's previous
// mode afterwards, on every path. Gives the bytes typed without the line end. Fails when
// standard input is not a console.
Result<std::string> ReadPassword();

// True when standard input is a terminal (a console on Windows).
bool StandardInputIsTerminal();

// Keeps the process's memory, which holds the password, out of core dumps and away from
// debuggers attached by other processes of the same user. Does nothing where the system
// has no such switch.
void KeepMemoryPrivate();

// On Windows: standard input, output and error carry bytes as they are (the C runtime
// would write "\r\n" for "\n"), and the console reads and shows UTF-8, as terminals
// elsewhere do, until the program ends. Nothing elsewhere.
void UseUtf8Console();

}  // namespace qob::platform
