#pragma once
// Meta-commands: lines that begin with a backslash. They change how the shell shows
// things, or run a file; they are never sent to the server and never counted.

#include <functional>
#include <span>
#include <string_view>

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

// One meta-command: how it is found, how \? shows it, and what runs it.
struct MetaCommand {
  std::string_view name;   // with its backslash
  std::string_view usage;  // as typed, with its argument
  std::string_view does;
  LineOutcome (*run)(Session& session, std::string_view argument, const LineRunner& runLine);
};

// Every meta-command, in the order \? lists them. A new one is added there alone.
std::span<const MetaCommand> MetaCommands();

// Runs the meta-command `cmd`; \i hands each line of its file to `runLine`.
LineOutcome RunMetaCommand(Session& session, std::string_view cmd, const LineRunner& runLine);

}  // namespace qob::shell
