#pragma once
// The catalog functions: result sets of the shapes ODBC fixes, answered from the server's
// catalog statements (SHOW TABLES, SHOW COLUMNS FROM, SHOW INDEX FROM). A server that
// refuses them exposes no catalog, and the answer is an empty result of the same shape.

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
// The primary key's columns in key order; the key is named "PRIMARY".
SQLRETURN PrimaryKeys(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                      const CatalogArg& table);
// The indexes of a table, one row per column of each (no table statistics row).
SQLRETURN Statistics(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                     const CatalogArg& table, SQLUSMALLINT unique);
SQLRETURN ForeignKeys(Statement& statement);
SQLRETURN SpecialColumns(Statement& statement);

}  // namespace qob::odbc
