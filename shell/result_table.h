#pragma once

#include <ostream>

#include "sql/sql.h"

namespace shell {

// Writes every row of a successful query to `out` as an aligned table: an empty line, the
// column names, a rule, one line per row; the last line is left without its line feed,
// which the loop writes. Each column's holder and cell text follow from its database type
// name. When a name has no holder, nothing is written and the error "unsupported type: "
// with the name is given for the caller to report; the rows are left as they are.
sql::Error WriteResultTable(sql::Rows& rows, std::ostream& out);

}  // namespace shell
