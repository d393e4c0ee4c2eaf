#pragma once
// The catalog functions: result sets of the shapes ODBC fixes, answered from what the
// server exposes. qob-server keeps its tables in SQLite, whose catalog (sqlite_master,
// pragma_table_info) its SQL reaches; a server that refuses those queries exposes no
// tables, and the answer is an empty result of the same shape.

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>

namespace qob::odbc {

class Statement;

// An argument of a catalog function: absent when the application passed a null pointer.
using CatalogArg = std::optional<std::string>;

SQLRETURN GetTypeInfo(Statement& statement, SQLSMALLINT dataType);
SQLRETURN Tables(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                 const CatalogArg& table, const CatalogArg& tableTypes);
SQLRETURN Columns(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                  const CatalogArg& table, const CatalogArg& column);

}  // namespace qob::odbc
