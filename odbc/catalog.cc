#include "odbc/catalog.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <vector>

#include "odbc/result_set.h"
#include "odbc/sqlstate.h"
#include "odbc/statement.h"

namespace qob::odbc {
namespace {

using Row = std::vector<sql::Value>;

sql::Value Text(std::string_view text) { return std::string(text); }
sql::Value TextOrNull(std::string_view text) {
  return text.empty() ? sql::Value() : sql::Value(std::string(text));
}
sql::Value Int(int64_t n) { return n; }

// Result columns: names ODBC fixes, typed as the server would type them.
Column Name(std::string name, SQLSMALLINT nullable = SQL_NULLABLE) {
  Column column = DescribeColumn(std::move(name), "STRING", 128);
  column.nullable = nullable;
  return column;
}
Column Small(std::string name, SQLSMALLINT nullable = SQL_NULLABLE) {
  Column column = DescribeColumn(std::move(name), "INT16");
  column.nullable = nullable;
  return column;
}
Column Integer(std::string name, SQLSMALLINT nullable = SQL_NULLABLE) {
  Column column = DescribeColumn(std::move(name), "INT32");
  column.nullable = nullable;
  return column;
}

SQLRETURN Answer(Statement& statement, std::vector<Column> columns, std::vector<Row> rows) {
  return statement.OpenResult(std::make_unique<TableResult>(std::move(columns), std::move(rows)));
}

// Reads every row of `rows` as values.
sql::Result<std::vector<Row>> ReadAll(sql::Rows rows) {
  sql::Result<std::vector<std::string>> names = rows.Columns();
  if (!names.ok()) return names.error();
  std::vector<Row> all;
  Row row(names->size());
  std::vector<sql::ScanTarget> targets;
  for (sql::Value& value : row) targets.emplace_back(&value);
  while (rows.Next()) {
    if (sql::Error err = rows.Scan(std::span<const sql::ScanTarget>(targets))) return err;
    all.push_back(row);
  }
  if (sql::Error err = rows.Err()) return err;
  return all;
}

// A query for the catalog; gives no rows where the server refuses it (it keeps no such
// catalog), and the error where the session failed.
sql::Result<std::vector<Row>> CatalogRows(Statement& statement, std::string_view text,
                                          const std::vector<sql::Arg>& args) {
  sql::Result<sql::Rows> rows = statement.CatalogQuery(text, args);
  if (!rows.ok()) {
    if (SqlStateOf(rows.error(), Phase::kStatement) == "42000") return std::vector<Row>{};
    return rows.error();
  }
  return ReadAll(std::move(*rows));
}

// "" means "none" for catalogs; schemas are patterns where "%" matches the only one there
// is, the unnamed schema.
bool NamesNothing(const CatalogArg& catalog, const CatalogArg& schema) {
  return (catalog && !catalog->empty() && *catalog != SQL_ALL_CATALOGS) ||
         (schema && !schema->empty() && *schema != SQL_ALL_SCHEMAS);
}

// "'TABLE','VIEW'" or "TABLE, VIEW": upper-cased, without quotes; empty for all types.
std::set<std::string> TableTypes(const CatalogArg& list) {
  std::set<std::string> types;
  if (!list) return types;
  std::string current;
  for (char c : *list + ",") {
    if (c == ',') {
      if (!current.empty()) types.insert(current);
      current.clear();
    } else if (c != '\'' && c != ' ') {
      current += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  types.erase(SQL_ALL_TABLE_TYPES);
  return types;
}

// Tables and views whose name matches `pattern` (LIKE, with "\" escaping "%" and "_").
constexpr std::string_view kTablesQuery =
    "SELECT name, CASE type WHEN 'view' THEN 'VIEW' ELSE 'TABLE' END FROM sqlite_master "
    "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "AND name LIKE ? ESCAPE '\\' ORDER BY 2, 1";

std::string Pattern(const CatalogArg& pattern) { return pattern ? *pattern : "%"; }

// `name` as a quoted identifier of the driver's dialect.
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

}  // namespace

SQLRETURN GetTypeInfo(Statement& statement, SQLSMALLINT dataType) {
  if (SQLRETURN rc = statement.Begin(/*usesSession=*/false); !SQL_SUCCEEDED(rc)) return rc;
  std::vector<Column> columns = {Name("TYPE_NAME", SQL_NO_NULLS),
                                 Small("DATA_TYPE", SQL_NO_NULLS),
                                 Integer("COLUMN_SIZE"),
                                 Name("LITERAL_PREFIX"),
                                 Name("LITERAL_SUFFIX"),
                                 Name("CREATE_PARAMS"),
                                 Small("NULLABLE", SQL_NO_NULLS),
                                 Small("CASE_SENSITIVE", SQL_NO_NULLS),
                                 Small("SEARCHABLE", SQL_NO_NULLS),
                                 Small("UNSIGNED_ATTRIBUTE"),
                                 Small("FIXED_PREC_SCALE", SQL_NO_NULLS),
                                 Small("AUTO_UNIQUE_VALUE"),
                                 Name("LOCAL_TYPE_NAME"),
                                 Small("MINIMUM_SCALE"),
                                 Small("MAXIMUM_SCALE"),
                                 Small("SQL_DATA_TYPE", SQL_NO_NULLS),
                                 Small("SQL_DATETIME_SUB"),
                                 Integer("NUM_PREC_RADIX"),
                                 Small("INTERVAL_PRECISION")};
  std::vector<Row> rows;
  for (const TypeInfo& type : AllTypes()) {
    if (dataType != SQL_ALL_TYPES && type.sqlType != dataType) continue;
    const bool numeric = type.radix != 0;
    const bool scaled = numeric || IsDatetime(type.sqlType);
    const SQLSMALLINT subcode = DatetimeSubcode(type.sqlType);
    rows.push_back(Row{Text(type.name), Int(type.sqlType),
                       Int(static_cast<int64_t>(type.columnSize)), TextOrNull(type.literalPrefix),
                       TextOrNull(type.literalSuffix), TextOrNull(type.createParams),
                       Int(SQL_NULLABLE), Int(type.caseSensitive),
                       Int(type.caseSensitive ? SQL_SEARCHABLE : SQL_PRED_BASIC),
                       numeric ? Int(type.isUnsigned) : sql::Value(), Int(SQL_FALSE),
                       numeric ? Int(SQL_FALSE) : sql::Value(), Text(type.name),
                       scaled ? Int(type.decimalDigits) : sql::Value(),
                       scaled ? Int(type.decimalDigits) : sql::Value(),
                       Int(VerboseType(type.sqlType)), subcode != 0 ? Int(subcode) : sql::Value(),
                       numeric ? Int(type.radix) : sql::Value(), sql::Value()});
  }
  return Answer(statement, std::move(columns), std::move(rows));
}

SQLRETURN Tables(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                 const CatalogArg& table, const CatalogArg& tableTypes) {
  if (SQLRETURN rc = statement.Begin(); !SQL_SUCCEEDED(rc)) return rc;
  std::vector<Column> columns = {Name("TABLE_CAT"), Name("TABLE_SCHEM"),
                                 Name("TABLE_NAME", SQL_NO_NULLS), Name("TABLE_TYPE", SQL_NO_NULLS),
                                 Name("REMARKS")};
  auto empty = [](const CatalogArg& arg) { return arg && arg->empty(); };
  // The enumerations: catalogs and schemas (there are no named ones) and table types.
  if (catalog == SQL_ALL_CATALOGS && empty(schema) && empty(table)) {
    return Answer(statement, std::move(columns), {});
  }
  if (schema == SQL_ALL_SCHEMAS && empty(catalog) && empty(table)) {
    return Answer(statement, std::move(columns), {});
  }
  if (tableTypes == SQL_ALL_TABLE_TYPES && empty(catalog) && empty(schema) && empty(table)) {
    std::vector<Row> rows;
    for (const char* type : {"TABLE", "VIEW"}) {
      rows.push_back(Row{sql::Value(), sql::Value(), sql::Value(), Text(type), sql::Value()});
    }
    return Answer(statement, std::move(columns), std::move(rows));
  }
  if (NamesNothing(catalog, schema)) return Answer(statement, std::move(columns), {});

  sql::Result<std::vector<Row>> found =
      CatalogRows(statement, kTablesQuery, {sql::Arg(Pattern(table))});
  if (!found.ok()) return statement.Fail(found.error());
  const std::set<std::string> wanted = TableTypes(tableTypes);
  std::vector<Row> rows;
  for (Row& match : *found) {
    const std::string& type = std::get<std::string>(match[1]);
    if (!wanted.empty() && !wanted.contains(type)) continue;
    rows.push_back(Row{sql::Value(), sql::Value(), std::move(match[0]), Text(type), sql::Value()});
  }
  return Answer(statement, std::move(columns), std::move(rows));
}

SQLRETURN Columns(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                  const CatalogArg& table, const CatalogArg& column) {
  if (SQLRETURN rc = statement.Begin(); !SQL_SUCCEEDED(rc)) return rc;
  std::vector<Column> columns = {Name("TABLE_CAT"),
                                 Name("TABLE_SCHEM"),
                                 Name("TABLE_NAME", SQL_NO_NULLS),
                                 Name("COLUMN_NAME", SQL_NO_NULLS),
                                 Small("DATA_TYPE", SQL_NO_NULLS),
                                 Name("TYPE_NAME", SQL_NO_NULLS),
                                 Integer("COLUMN_SIZE"),
                                 Integer("BUFFER_LENGTH"),
                                 Small("DECIMAL_DIGITS"),
                                 Small("NUM_PREC_RADIX"),
                                 Small("NULLABLE", SQL_NO_NULLS),
                                 Name("REMARKS"),
                                 Name("COLUMN_DEF"),
                                 Small("SQL_DATA_TYPE", SQL_NO_NULLS),
                                 Small("SQL_DATETIME_SUB"),
                                 Integer("CHAR_OCTET_LENGTH"),
                                 Integer("ORDINAL_POSITION", SQL_NO_NULLS),
                                 Name("IS_NULLABLE")};
  if (NamesNothing(catalog, schema)) return Answer(statement, std::move(columns), {});

  sql::Result<std::vector<Row>> tables =
      CatalogRows(statement, kTablesQuery, {sql::Arg(Pattern(table))});
  if (!tables.ok()) return statement.Fail(tables.error());
  std::vector<Row> tablesByName = std::move(*tables);
  std::sort(tablesByName.begin(), tablesByName.end(), [](const Row& a, const Row& b) {
    return std::get<std::string>(a[0]) < std::get<std::string>(b[0]);
  });

  std::vector<Row> rows;
  for (const Row& found : tablesByName) {
    const std::string& name = std::get<std::string>(found[0]);
    // The server types a table's columns in the schema of a query on it, the same way it
    // types them in any other result.
    sql::Result<sql::Rows> typed =
        statement.CatalogQuery("SELECT * FROM " + QuoteIdentifier(name) + " LIMIT 0", {});
    if (!typed.ok()) return statement.Fail(typed.error());
    sql::Result<std::unique_ptr<ResultSet>> shape = QueryResult::Open(std::move(*typed));
    if (!shape.ok()) return statement.Fail(shape.error());
    const std::vector<Column> described = (*shape)->columns();
    shape->reset();

    sql::Result<std::vector<Row>> info =
        CatalogRows(statement,
                    "SELECT cid, name, `notnull`, dflt_value FROM pragma_table_info(?) "
                    "WHERE name LIKE ? ESCAPE '\\' ORDER BY cid",
                    {sql::Arg(name), sql::Arg(Pattern(column))});
    if (!info.ok()) return statement.Fail(info.error());
    for (const Row& field : *info) {
      const auto cid = static_cast<size_t>(std::get<int64_t>(field[0]));
      if (cid >= described.size()) continue;
      const Column& shaped = described[cid];
      const TypeInfo& type = *shaped.type;
      const bool notNull = std::get<int64_t>(field[2]) != 0;
      const bool numeric = type.radix != 0;
      const bool textual = type.cType == SQL_C_WCHAR || type.cType == SQL_C_BINARY;
      const SQLSMALLINT subcode = DatetimeSubcode(type.sqlType);
      rows.push_back(Row{sql::Value(), sql::Value(), Text(name), field[1], Int(type.sqlType),
                         Text(type.name), Int(static_cast<int64_t>(shaped.size)),
                         Int(OctetLength(type, shaped.size)),
                         numeric || subcode != 0 ? Int(type.decimalDigits) : sql::Value(),
                         numeric ? Int(type.radix) : sql::Value(),
                         Int(notNull ? SQL_NO_NULLS : SQL_NULLABLE), sql::Value(), field[3],
                         Int(VerboseType(type.sqlType)), subcode != 0 ? Int(subcode) : sql::Value(),
                         textual ? Int(OctetLength(type, shaped.size)) : sql::Value(),
                         Int(static_cast<int64_t>(cid + 1)), Text(notNull ? "NO" : "YES")});
    }
  }
  return Answer(statement, std::move(columns), std::move(rows));
}

}  // namespace qob::odbc
