#pragma once
// Which statements return rows. The server runs a statement either as an exec, which
// reports affected rows, or as a query, which streams rows; ODBC has one call for both,
// so the driver decides by the statement's first word.

#include <string_view>

namespace qob::odbc {

// SELECT, WITH, VALUES, PRAGMA, EXPLAIN, SHOW, DESCRIBE and DESC, after any whitespace,
// comments and opening parentheses, in any letter case.
bool ReturnsRows(std::string_view statement);

// What a schema statement creates, changes or drops, for the SQLSTATE of its failure: a
// table or view, an index, or a column (ALTER TABLE ... ADD, DROP or RENAME COLUMN).
enum class SchemaObject { kNone, kTable, kIndex, kColumn };
SchemaObject ObjectOf(std::string_view statement);

}  // namespace qob::odbc
