#pragma once
// The user's start-up file: meta-commands (\x auto, \timing on, \pager off, ...) run
// before the first prompt at a terminal that lines are edited at, never for a script.
// It is ~/.qobrc, or the file QOB_RC names (set and empty: none). Blank lines and lines
// that begin with "--" or "#" are passed over; any other line that is not a meta-command
// is not run, and a warning names its file and line.

#include <optional>
#include <ostream>
#include <string>

#include "shell/meta_commands.h"
#include "shell/session.h"

namespace qob::shell {

// Where the start-up file is, from the environment; nothing when there is none to read.
std::optional<std::string> StartupFilePath();

// Runs the start-up file (from StartupFilePath) on `session`. A file that is not there
// says nothing; one that cannot be read, or that others may write to, is reported on
// `warnings` and not run. A meta-command that
// fails writes its error line with the file and line, and the next line runs; \q ends
// the session before it began (kExit).
LineOutcome RunStartupFile(Session& session, std::ostream& warnings);

}  // namespace qob::shell
