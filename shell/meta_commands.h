#pragma once
// Meta-commands: lines that begin with a backslash. They change how the shell shows
// things, or run a file; they are never sent to the server and never counted.

#include <functional>
#include <string_view>
#include <vector>

#include "shell/session.h"

namespace qob::shell {

enum class LineOutcome {
  kDone,
  kFailed,  // an error line was written: \i stops there
  kExit,    // an exit word: the session ends
};

// Runs one trimmed, non-empty line as if typed at the prompt.
using LineRunner = std::function<LineOutcome(std::string_view line)>;

inline bool IsMetaCommand(std::string_view cmd) { return cmd.starts_with('\\'); }

// The names of the meta-commands, each with its backslash, as typed.
std::vector<std::string_view> MetaCommandNames();

// Runs the meta-command `cmd`; \i hands each line of its file to `runLine`.
LineOutcome RunMetaCommand(Session& session, std::string_view cmd, const LineRunner& runLine);

}  // namespace qob::shell
