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
// elsewhere do, until the program ends. Elsewhere: characters typed at the terminal are
// read in the character set the environment's locale names (LC_ALL, LC_CTYPE, LANG), and
// in UTF-8 when that is the C or POSIX locale, which has no characters beyond ASCII. Only
// the character classes change (LC_CTYPE): numbers, dates and messages keep the C
// locale's forms, so that nothing the shell writes depends on the user's locale.
void UseUtf8Console();

// After Ctrl-C, which a terminal that echoes control characters shows as "^C", goes on
// to a new line there, so that the next line does not start right after it. Nothing when
// standard input or output is not such a terminal, and on Windows. Safe on any thread.
void EndEchoedInterrupt();

}  // namespace qob::platform
