#pragma once

#include <cstdint>
#include <ostream>

#include "shell/output_options.h"

namespace qob::shell {

// The outcome of a statement that gives no rows. Aligned: an empty line, a header, a rule
// and one row with the insert id and the affected-row count, the row line left without
// its line feed, which the loop writes. In the other formats: a result of the two columns
// insert_id and rows_affected with that one row.
void WriteStatementTable(std::ostream& out, int64_t insertId, int64_t rowsAffected,
                         const OutputOptions& options = {});

}  // namespace qob::shell
