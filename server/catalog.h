#pragma once
// The catalog statements: what a client asks to learn which databases, tables and
// columns there are, answered as ordinary query results so that a client needs nothing
// but its query path, and never reads SQLite's own catalog.
//
//   SHOW DATABASES            name                                   sorted
//   SHOW TABLES               name, type (TABLE or VIEW)             sorted by name
//   SHOW COLUMNS FROM name    name, type, nullable (YES/NO),         in the table's
//   DESCRIBE name               default (text or NULL), key (PRI/'')   column order
//   SHOW INDEX FROM name      table, index, unique (1/0),            by index, then
//                               position (from 1), column              position
//
// Keywords in any case, the name quoted or not (`name`, "name") and matched without
// regard to case, a trailing semicolon allowed. Tables are those of the session's current
// database, without SQLite's internal sqlite_ tables; the primary key counts as the index
// PRIMARY, also when it is the rowid and SQLite keeps no index for it.

#include <optional>
#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "server/data_directory.h"
#include "server/database.h"

namespace qob::server {

struct CatalogQuery {
  enum class Kind { kDatabases, kTables, kColumns, kIndex };
  Kind kind;
  std::string table;  // as the client wrote it, unquoted; for kColumns and kIndex
};

// The catalog statement `statement` is, or nothing for every other statement.
std::optional<CatalogQuery> ParseCatalogQuery(std::string_view statement);

// The statement that answers `query` on `database`, its parameters bound; its columns are
// text or integers and name no table. An unknown table is NOT_FOUND "no such table: "
// with the name as given.
absl::StatusOr<Statement> PrepareCatalogQuery(Database& database, const CatalogQuery& query,
                                              const DataDirectory& data);

}  // namespace qob::server
