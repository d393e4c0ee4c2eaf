#pragma once

#include <cstdint>
#include <ostream>

namespace shell {

// The outcome of a statement that gives no rows: an empty line, a header, a rule and one
// row with the insert id and the affected-row count, aligned; the row line is left
// without its line feed, which the loop writes.
void WriteStatementTable(std::ostream& out, int64_t insertId, int64_t rowsAffected);

}  // namespace shell
