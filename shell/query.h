#pragma once
// A query run for the user: its rows written as \format and \x say, through the pager
// where they do not fit the terminal, an error line for what failed, and Ctrl-C heard
// while the rows are read, held or written.

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/session.h"

namespace qob::shell {

struct QueryOutcome {
  bool accepted = false;  // the rows opened: what gets counted
  bool failed = false;    // an error line was written
  std::optional<int64_t> rows;
};

// Runs `query` under the session's next context and writes its result, the aligned
// table's last line ended by two line feeds after any error line.
QueryOutcome RunQuery(Session& session, std::string_view query);

}  // namespace qob::shell
