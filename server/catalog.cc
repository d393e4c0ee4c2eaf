#include "server/catalog.h"

#include <vector>

#include "server/statement_words.h"

namespace qob::server {
namespace {

// Database names are letters, digits and underscores, so each one is a JSON string as it
// stands; json_each then turns the list into rows without any name entering SQL text.
constexpr std::string_view kDatabases = "SELECT value AS name FROM json_each(?1)";

constexpr std::string_view kTables =
    "SELECT name, CASE type WHEN 'view' THEN 'VIEW' ELSE 'TABLE' END AS type "
    "FROM main.sqlite_schema "
    "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "ORDER BY name";

// SQLite lets a primary key column hold NULL unless it is the rowid (the one INTEGER
// column of the key) or the table has no rowid; "nullable" says what a client may store.
constexpr std::string_view kColumns =
    "WITH info AS (SELECT * FROM pragma_table_info(?1, 'main')), "
    "shape AS (SELECT (SELECT wr FROM pragma_table_list(?1) WHERE schema = 'main') AS "
    "withoutRowid, "
    "(SELECT count(*) FROM info WHERE pk > 0) AS keyColumns) "
    "SELECT name, type, "
    "CASE WHEN \"notnull\" OR (pk > 0 AND (withoutRowid OR (keyColumns = 1 AND "
    "upper(type) = 'INTEGER'))) THEN 'NO' ELSE 'YES' END AS nullable, "
    "dflt_value AS \"default\", CASE WHEN pk > 0 THEN 'PRI' ELSE '' END AS \"key\" "
    "FROM info, shape ORDER BY cid";

// The key's own index (origin 'pk') is left out of the list: the key is shown as PRIMARY
// from the table's columns, which also covers a rowid key that has no index.
constexpr std::string_view kIndex =
    "SELECT ?2 AS \"table\", 'PRIMARY' AS \"index\", 1 AS \"unique\", pk AS position, "
    "name AS \"column\" FROM pragma_table_info(?1, 'main') WHERE pk > 0 "
    "UNION ALL "
    "SELECT ?2, list.name, list.\"unique\", info.seqno + 1, info.name "
    "FROM pragma_index_list(?1, 'main') AS list, pragma_index_info(list.name, 'main') AS info "
    "WHERE list.origin <> 'pk' "
    "ORDER BY 2, 4";

constexpr std::string_view kTableNamed =
    "SELECT name FROM main.sqlite_schema WHERE type IN ('table', 'view') AND "
    "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name = ?1 COLLATE NOCASE";

absl::Status Bind(Database& database, sqlite3_stmt* statement, int index, std::string_view text) {
  if (sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    return database.LastError();
  return absl::OkStatus();
}

absl::StatusOr<Statement> PrepareBound(Database& database, std::string_view sql,
                                       const std::vector<std::string_view>& parameters) {
  absl::StatusOr<Statement> prepared = database.PrepareOne(sql);
  if (!prepared.ok()) return prepared;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (absl::Status bound =
            Bind(database, prepared->get(), static_cast<int>(i + 1), parameters[i]);
        !bound.ok())
      return bound;
  }
  return prepared;
}

// The table's name as it was created, so that a name typed in another case still finds
// it and the answer shows it as it is.
absl::StatusOr<std::string> StoredTableName(Database& database, std::string_view table) {
  absl::StatusOr<Statement> lookup = PrepareBound(database, kTableNamed, {table});
  if (!lookup.ok()) return lookup.status();
  switch (sqlite3_step(lookup->get())) {
    case SQLITE_ROW:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(lookup->get(), 0)));
    case SQLITE_DONE:
      return absl::NotFoundError("no such table: " + std::string(table));
    default:
      return database.LastError();
  }
}

std::string JsonList(const std::vector<std::string>& names) {
  std::string list = "[";
  for (const std::string& name : names) {
    if (list.size() > 1) list += ',';
    (list += '"') += name;
    list += '"';
  }
  return list + "]";
}

}  // namespace

std::optional<CatalogQuery> ParseCatalogQuery(std::string_view statement) {
  const std::optional<std::vector<StatementWord>> split = SplitStatementWords(statement);
  if (!split) return std::nullopt;
  const std::vector<StatementWord>& words = *split;
  auto is = [&](size_t i, std::string_view keyword) { return IsKeyword(words, i, keyword); };

  using Kind = CatalogQuery::Kind;
  if (words.size() == 2 && is(0, "SHOW") && is(1, "DATABASES"))
    return CatalogQuery{Kind::kDatabases, {}};
  if (words.size() == 2 && is(0, "SHOW") && is(1, "TABLES")) return CatalogQuery{Kind::kTables, {}};
  if (words.size() == 2 && is(0, "DESCRIBE")) return CatalogQuery{Kind::kColumns, words[1].text};
  if (words.size() == 4 && is(0, "SHOW") && is(2, "FROM")) {
    if (is(1, "COLUMNS")) return CatalogQuery{Kind::kColumns, words[3].text};
    if (is(1, "INDEX")) return CatalogQuery{Kind::kIndex, words[3].text};
  }
  return std::nullopt;
}

absl::StatusOr<Statement> PrepareCatalogQuery(Database& database, const CatalogQuery& query,
                                              const DataDirectory& data) {
  switch (query.kind) {
    case CatalogQuery::Kind::kDatabases: {
      absl::StatusOr<std::vector<std::string>> names = data.Names();
      if (!names.ok()) return names.status();
      return PrepareBound(database, kDatabases, {JsonList(*names)});
    }
    case CatalogQuery::Kind::kTables:
      return PrepareBound(database, kTables, {});
    case CatalogQuery::Kind::kColumns:
    case CatalogQuery::Kind::kIndex:
      break;
  }
  absl::StatusOr<std::string> table = StoredTableName(database, query.table);
  if (!table.ok()) return table.status();
  if (query.kind == CatalogQuery::Kind::kColumns) return PrepareBound(database, kColumns, {*table});
  return PrepareBound(database, kIndex, {*table, *table});
}

}  // namespace qob::server
