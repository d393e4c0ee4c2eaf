#pragma once
// The read-eval-print loop: one line per prompt, built-in words handled here, meta-commands
// (a backslash first) handed on, every other line run on the database as a query (when it
// starts with SELECT) or as a statement.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string_view>

#include "shell/line_source.h"
#include "shell/meta_commands.h"
#include "shell/session.h"
#include "sql/sql.h"

namespace qob::shell {

// The text a version word shows: the shell's own version text, which users and scripts
// read; not the package's (PROJECT_VERSION), and it does not follow that one.
inline constexpr std::string_view version = "1.0.4";

// Runs one trimmed, non-empty line: a built-in word, a meta-command, a query or a
// statement.
LineOutcome RunLine(Session& session, std::string_view cmd);

enum class LoopEnd {
  kInputEnded,
  kExitWord,  // an exit word, or \q
  kBailed,    // with \bail on, a line failed
};

// Runs the lines of `lines` on `session` until one of the ends above.
LoopEnd RunCommandLoop(Session& session, LineSource& lines);

// Runs until an exit word, or until `lines` end. Output goes to `out`, flushed before
// every prompt. Gives cmdNumber: the count of statements the database accepted. A query
// counts once its row set opened, also when it is cancelled while its rows are read.
// `screen` says whether `out` is a terminal, which decides how results are shown.
int64_t RunCommandLoop(sql::DB& db, LineSource& lines, std::ostream& out,
                       std::string_view connSummary, const StatementContexts& contexts,
                       const Screen& screen = {});

// The same on plain lines of `in` (a last line without a line feed is still run), every
// statement under the background context.
int64_t RunCommandLoop(sql::DB& db, std::istream& in, std::ostream& out,
                       std::string_view connSummary, const Screen& screen = {});

}  // namespace qob::shell
