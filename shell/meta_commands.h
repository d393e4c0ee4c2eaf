#pragma once
// Meta-commands: lines that begin with a backslash. They change how the shell shows
// things, run a file or look up the schema; they are never sent to the server as typed
// and never counted.

#include <functional>
#include <span>
#include <string>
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

// One meta-command: what dispatch looks up and what \? lists, in one place.
struct MetaCommand {
  std::string_view name;   // as typed, with its backslash
  std::string_view usage;  // the name with its arguments, as \? shows it
  std::string_view does;
  // `argument` is what follows the name, trimmed; \i hands each line of its file to
  // `runLine`.
  LineOutcome (*run)(Session& session, std::string_view argument, const LineRunner& runLine);
};

// Every meta-command, in the order \? lists them.
std::span<const MetaCommand> MetaCommands();

// The names of every meta-command, with their backslashes, for completion.
std::vector<std::string_view> MetaCommandNames();

// Runs the meta-command `cmd`.
LineOutcome RunMetaCommand(Session& session, std::string_view cmd, const LineRunner& runLine);

}  // namespace qob::shell
