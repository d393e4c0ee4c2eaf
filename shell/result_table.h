#pragma once

#include <cstdint>
#include <ostream>

#include "shell/output_options.h"
#include "sql/sql.h"

namespace qob::shell {

struct RowsWritten {
  int64_t rows = 0;
  // Why the rows could not be shown, or the error that ended them early.
  sql::Error error;
  // `stop` said so: the rows were left unread, or not all written.
  bool stopped = false;
};

// Writes every row of a successful query to `out` in the chosen format. The aligned table
// (the default) is an empty line, the column names, a rule and one line per row, its last
// line left without its line feed, which the loop writes. Each column's holder and cell
// text follow from its database type name. When a type has no holder, or the result is
// too wide to show, nothing is written and the error is given for the caller to report;
// the rows are left as they are. When the rows end on an error, what was received is
// written, its last line ended, and the error given. When the options' `stop` says so,
// reading ends there; an aligned table not yet written is then dropped whole, and one
// being written stops within a piece.
RowsWritten WriteResultTable(sql::Rows& rows, std::ostream& out, const OutputOptions& options = {});

}  // namespace qob::shell
