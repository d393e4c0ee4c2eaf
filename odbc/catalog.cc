/*
 * Answers the ODBC catalog functions with result sets built in memory. Each function begins the
 * statement, lays out the columns ODBC prescribes, collects its rows and hands both to Answer,
 * which opens them as the statement's result. Rows come from the driver's own type table or from
 * SHOW statements run through CatalogRows, and a failure it does not absorb ends the call through
 * Statement::Fail. Rows are positional: each Row literal must keep the order of the column list
 * above it, and the sorts pick out columns by number.
 */
#include "odbc/catalog.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <string_view>
#include <vector>

#include "odbc/connection.h"
#include "odbc/result_set.h"
#include "odbc/statement.h"
#include "platform/utf8.h"

namespace qob::odbc {
namespace {

sql::Value Text(std::string_view text) { return std::string(text); }
// An empty text becomes NULL here, so a type without a literal prefix reports that it has none,
// while Text keeps an empty string as a string.
sql::Value TextOrNull(std::string_view text) {
  return text.empty() ? sql::Value() : sql::Value(std::string(text));
}
sql::Value Int(int64_t n) { return n; }

// Result columns: names ODBC fixes, typed as the server would type them.
Column Name(std::string name, SQLSMALLINT nullable = SQL_NULLABLE) {
  Column column = DescribeColumn(std::move(name), "STRING", 128);
  // Set after describing, so that the caller's choice replaces whatever nullability the
  // description came with.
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

// Takes both containers by value and moves them on, so the opened result does not depend on the
// caller's locals. An empty deque still gives a result with its columns, which is how the
// functions say that nothing matched.
SQLRETURN Answer(Statement& statement, std::vector<Column> columns, std::deque<Row> rows) {
  return statement.OpenResult(std::make_unique<TableResult>(std::move(columns), std::move(rows)));
}

// The rows of a catalog statement. A server that does not know the statement keeps no such
// catalog, and a table that is gone has nothing to list: both give no rows. Any other
// failure is the caller's.
sql::Result<std::deque<Row>> CatalogRows(Statement& statement, const std::string& text) {
  sql::Result<sql::Rows> rows = statement.CatalogQuery(text, {});
  if (!rows.ok()) {
    switch (rows.error().code()) {
      case sql::ErrorCode::kInvalidArgument:
      case sql::ErrorCode::kUnimplemented:
      case sql::ErrorCode::kNotFound:
        // This counts as success, so callers cannot tell an absent catalog from an empty one.
        // Columns relies on it to pass over a table dropped after SHOW TABLES had listed it.
        return std::deque<Row>{};
      default:
        return rows.error();
    }
  }
  sql::Result<std::vector<std::string>> names = rows->Columns();
  if (!names.ok()) return names.error();
  std::deque<Row> all;
  size_t bytes = 0;
  sql::Result<bool> read = ReadRows(*rows, names->size(), all, bytes, SIZE_MAX);
  // A failure while reading is passed on whatever its code, even one of the three absorbed above,
  // so a listing cut off midway is not taken for a complete one.
  if (!read.ok()) return read.error();
  return all;
}

// The text of a catalog statement's column; empty for NULL or a column it did not give.
std::string_view TextAt(const Row& row, size_t column) {
  if (column >= row.size()) return {};
  const auto* text = std::get_if<std::string>(&row[column]);
  // The view points into the row's own string and must not outlive the row; callers that keep the
  // text copy it with Text or std::string. A value of another type, such as an integer, also reads
  // as empty.
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

// An integer passes through unchanged. Text is read only as a flag: "1" gives 1 and anything else
// 0, as do NULL and a column that is not there.
int64_t NumberAt(const Row& row, size_t column) {
  if (column >= row.size()) return 0;
  if (const auto* n = std::get_if<int64_t>(&row[column])) return *n;
  const std::string_view text = TextAt(row, column);
  return text == "1" ? 1 : 0;
}

// "" means "none" for catalogs; schemas are patterns where "%" matches the only one there
// is, the unnamed schema.
bool NamesNothing(const CatalogArg& catalog, const CatalogArg& schema) {
  // An absent argument, an empty one and "%" restrict nothing. A schema of "public" makes this
  // true, and the callers then answer without rows and without asking the server.
  return (catalog && !catalog->empty() && *catalog != SQL_ALL_CATALOGS) ||
         (schema && !schema->empty() && *schema != SQL_ALL_SCHEMAS);
}

// "'TABLE','VIEW'" or "TABLE, VIEW": upper-cased, without quotes; empty for all types.
std::set<std::string> TableTypes(const CatalogArg& list) {
  std::set<std::string> types;
  if (!list) return types;
  std::string current;
  // The added comma ends the last item, so nothing is left to store after the loop. For "'table',
  // View" the set becomes TABLE and VIEW; an empty item, as in "TABLE,,VIEW", is dropped.
  for (char c : *list + ",") {
    if (c == ',') {
      if (!current.empty()) types.insert(current);
      current.clear();
    } else if (c != '\'' && c != ' ') {
      current += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // A list of just "%" leaves the set empty here, which Tables reads as no filter.
  types.erase(SQL_ALL_TABLE_TYPES);
  return types;
}

// The cast to unsigned char is needed because bytes from 0x80 up can be negative as plain char,
// and tolower is undefined for such values.
char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Whether `name` matches the search pattern `pattern`: "%" any characters, "_" one, "\"
// takes the next character as it is; letters in either case, as the server's names are.
bool Matches(std::string_view pattern, std::string_view name) {
  // Greedy matching that backs up only to the latest "%": starP is the pattern position after it
  // and starN the place in the name where its match currently ends. For "a%c" against "abcbc", "%"
  // first takes "b" and "c" matches, but "bc" is left over; "%" then grows to "bcb" and the last
  // "c" completes the match. An earlier "%" never needs another try, because giving it more would
  // only leave less for the rest.
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // At least one byte, so the loop still advances when the sequence length comes back as 0.
    const size_t width = std::max<size_t>(platform::Utf8SequenceLength(name, n), 1);
    if (p < pattern.size() && pattern[p] == '%') {
      // "%" starts out matching nothing; the retry at the bottom of the loop lengthens it as
      // needed.
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '_') {
      ++p;
      // "_" takes a whole UTF-8 sequence, so it matches "é" although that is two bytes.
      n += width;
      continue;
    }
    if (p < pattern.size()) {
      // An escaped character is compared literally and both pattern bytes are consumed: "a\_b"
      // matches "a_b" but not "axb". A backslash that ends the pattern has nothing to escape and
      // stands for itself.
      const size_t at = pattern[p] == '\\' && p + 1 < pattern.size() ? p + 1 : p;
      if (Folded(pattern[at]) == Folded(name[n])) {
        p = at + 1;
        ++n;
        continue;
      }
    }
    // Without an earlier "%" there is nothing to lengthen, so the first mismatch is final.
    if (starP == std::string_view::npos) return false;
    p = starP;
    // Grows by a whole character, so a retry does not start in the middle of a UTF-8 sequence.
    starN += std::max<size_t>(platform::Utf8SequenceLength(name, starN), 1);
    n = starN;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // Anything left in the pattern after the trailing "%" signs needs text that the name no longer
  // has. An empty pattern therefore matches only an empty name.
  return p == pattern.size();
}

// `name` as a quoted identifier of the driver's dialect.
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    // A backtick within the name is doubled so that it does not end the identifier: a`b becomes
    // `a``b`. Names go into the SHOW and SELECT texts through this function, as those statements
    // are sent without parameters.
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

struct TableName {
  // Kept as the server spells it, since Columns quotes it into further statements.
  std::string name;
  std::string type;  // TABLE or VIEW
};

// The tables and views whose names match `pattern` (every one for none), ordered by type
// and name as SQLTables orders them.
sql::Result<std::vector<TableName>> FindTables(Statement& statement, const CatalogArg& pattern) {
  sql::Result<std::deque<Row>> shown = CatalogRows(statement, "SHOW TABLES");
  if (!shown.ok()) return shown.error();
  std::vector<TableName> tables;
  for (const Row& row : *shown) {
    const std::string_view name = TextAt(row, 0);
    // An absent pattern takes every named table, while an empty one takes none, because rows with
    // empty names are skipped first.
    if (name.empty() || (pattern && !Matches(*pattern, name))) continue;
    // The name is copied because the view points into a row that goes away on return. Whatever is
    // not exactly "VIEW" in the second column, even a missing value, counts as a table.
    tables.push_back(TableName{std::string(name), TextAt(row, 1) == "VIEW" ? "VIEW" : "TABLE"});
  }
  // The type is compared first, so tables come before views. Names compare byte by byte, which
  // puts "Z" before "a".
  std::sort(tables.begin(), tables.end(), [](const TableName& a, const TableName& b) {
    return std::tie(a.type, a.name) < std::tie(b.type, b.name);
  });
  return tables;
}

}  // namespace

// Gives one row for each entry of AllTypes that has the requested type, or for every entry with
// SQL_ALL_TYPES. No query is sent, and a code that no entry has gives an empty result, not an
// error.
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
  // Either version's code for a date or time type finds it; the answer gives the code of
  // the application's version.
  const SQLINTEGER version = statement.conn().odbcVersion();
  std::deque<Row> rows;
  for (const TypeInfo& type : AllTypes()) {
    if (dataType != SQL_ALL_TYPES && type.sqlType != CurrentType(dataType)) continue;
    // A radix of 0 marks a type that is not a number. Its sign, auto-increment and radix columns
    // are then NULL, since a false or 0 there would claim that the question applies.
    const bool numeric = type.radix != 0;
    // Date and time types have a scale too, for their fractional seconds, although they have no
    // radix.
    const bool scaled = numeric || IsDatetime(type.sqlType);
    const SQLSMALLINT subcode = DatetimeSubcode(type.sqlType);
    // Both scale columns get the same number, because an entry holds a single fixed scale.
    // SQL_PRED_BASIC, given to types that are not case-sensitive, means every comparison except
    // LIKE.
    rows.push_back(Row{Text(type.name), Int(TypeForVersion(type.sqlType, version)),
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

// The order of the tests matters. The enumerations come first, then arguments that name a catalog
// or schema that cannot exist, and only then is the server asked for tables to filter by name
// pattern and type.
SQLRETURN Tables(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                 const CatalogArg& table, const CatalogArg& tableTypes) {
  if (SQLRETURN rc = statement.Begin(); !SQL_SUCCEEDED(rc)) return rc;
  std::vector<Column> columns = {Name("TABLE_CAT"), Name("TABLE_SCHEM"),
                                 Name("TABLE_NAME", SQL_NO_NULLS), Name("TABLE_TYPE", SQL_NO_NULLS),
                                 Name("REMARKS")};
  // True only for an argument that was given and is empty. Catalog "%" with an absent table name
  // is thus no enumeration and goes on to list the tables.
  auto empty = [](const CatalogArg& arg) { return arg && arg->empty(); };
  // The enumerations: catalogs and schemas (there are no named ones) and table types.
  if (catalog == SQL_ALL_CATALOGS && empty(schema) && empty(table)) {
    return Answer(statement, std::move(columns), {});
  }
  if (schema == SQL_ALL_SCHEMAS && empty(catalog) && empty(table)) {
    return Answer(statement, std::move(columns), {});
  }
  if (tableTypes == SQL_ALL_TABLE_TYPES && empty(catalog) && empty(schema) && empty(table)) {
    std::deque<Row> rows;
    // These are the two values FindTables assigns, so a type that an application picks from this
    // list works as a filter in a later call.
    for (const char* type : {"TABLE", "VIEW"}) {
      rows.push_back(Row{sql::Value(), sql::Value(), sql::Value(), Text(type), sql::Value()});
    }
    return Answer(statement, std::move(columns), std::move(rows));
  }
  if (NamesNothing(catalog, schema)) return Answer(statement, std::move(columns), {});

  sql::Result<std::vector<TableName>> found = FindTables(statement, table);
  if (!found.ok()) return statement.Fail(found.error());
  const std::set<std::string> wanted = TableTypes(tableTypes);
  std::deque<Row> rows;
  for (TableName& match : *found) {
    // No types at all means no filter, but a list naming neither TABLE nor VIEW removes every row.
    // The order FindTables gave is kept.
    if (!wanted.empty() && !wanted.contains(match.type)) continue;
    rows.push_back(
        Row{sql::Value(), sql::Value(), std::move(match.name), Text(match.type), sql::Value()});
  }
  return Answer(statement, std::move(columns), std::move(rows));
}

// Joins two answers per table by column name: SHOW COLUMNS gives the names, nullability and
// defaults, and a SELECT without rows gives the types. Tables and columns are both chosen by
// pattern, and an error on any one table that CatalogRows does not absorb fails the whole call.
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

  sql::Result<std::vector<TableName>> tables = FindTables(statement, table);
  if (!tables.ok()) return statement.Fail(tables.error());
  // FindTables sorts by type first, which would put each view after all the tables; this answer is
  // ordered by table name alone.
  std::sort(tables->begin(), tables->end(),
            [](const TableName& a, const TableName& b) { return a.name < b.name; });

  const SQLINTEGER version = statement.conn().odbcVersion();
  const SQLULEN longSize = statement.conn().source().longColumnSize;
  std::deque<Row> rows;
  for (const TableName& found : *tables) {
    sql::Result<std::deque<Row>> shown =
        CatalogRows(statement, "SHOW COLUMNS FROM " + QuoteIdentifier(found.name));
    if (!shown.ok()) return statement.Fail(shown.error());
    // Nothing listed may mean that the table is gone. It has to be skipped before the SELECT
    // below, whose failure would end the whole call, as that query does not go through
    // CatalogRows.
    if (shown->empty()) continue;
    // The server types a table's columns in the schema of a query on it, the same way it
    // types them in any other result.
    sql::Result<sql::Rows> typed =
        statement.CatalogQuery("SELECT * FROM " + QuoteIdentifier(found.name) + " LIMIT 0", {});
    if (!typed.ok()) return statement.Fail(typed.error());
    sql::Result<std::unique_ptr<QueryResult>> shape =
        QueryResult::Open(std::move(*typed), longSize);
    if (!shape.ok()) return statement.Fail(shape.error());
    // A copy, because the reset on the next line destroys the result that holds these columns.
    // Resetting here also means that the result is gone before the next table's statements are
    // sent.
    const std::vector<Column> described = (*shape)->columns();
    shape->reset();

    // The position counts every column of the table, including those the pattern leaves out,
    // because it becomes ORDINAL_POSITION. If only the third column matches, its row says 3, not
    // 1.
    for (size_t position = 0; position < shown->size(); ++position) {
      const Row& field = (*shown)[position];
      const std::string_view name = TextAt(field, 0);
      if (column && !Matches(*column, name)) continue;
      // Compared exactly, unlike the pattern match above, as both names come from the server. A
      // column the SELECT did not return has no known type and is left out.
      auto shaped = std::find_if(described.begin(), described.end(),
                                 [&](const Column& c) { return c.name == name; });
      if (shaped == described.end()) continue;
      const TypeInfo& type = *shaped->type;
      // Only the exact text "NO" means not null; a NULL or missing value leaves the column
      // reported as nullable.
      const bool notNull = TextAt(field, 2) == "NO";
      const bool numeric = type.radix != 0;
      // CHAR_OCTET_LENGTH applies only to character and binary columns. The others get NULL there,
      // though BUFFER_LENGTH is filled from the same calculation for all of them.
      const bool textual = type.cType == SQL_C_WCHAR || type.cType == SQL_C_BINARY;
      const SQLSMALLINT subcode = DatetimeSubcode(type.sqlType);
      // COLUMN_DEF passes on the server's value without converting it, and is NULL when SHOW
      // COLUMNS gives fewer than four columns.
      rows.push_back(
          Row{sql::Value(), sql::Value(), Text(found.name), Text(name),
              Int(TypeForVersion(type.sqlType, version)), Text(type.name),
              Int(static_cast<int64_t>(shaped->size)), Int(OctetLength(type, shaped->size)),
              numeric || subcode != 0 ? Int(type.decimalDigits) : sql::Value(),
              numeric ? Int(type.radix) : sql::Value(), Int(notNull ? SQL_NO_NULLS : SQL_NULLABLE),
              sql::Value(), field.size() > 3 ? field[3] : sql::Value(),
              Int(VerboseType(type.sqlType)), subcode != 0 ? Int(subcode) : sql::Value(),
              textual ? Int(OctetLength(type, shaped->size)) : sql::Value(),
              Int(static_cast<int64_t>(position + 1)), Text(notNull ? "NO" : "YES")});
    }
  }
  return Answer(statement, std::move(columns), std::move(rows));
}

namespace {

// The columns of SHOW INDEX FROM: table, index, unique, position, column.
constexpr size_t kIndexName = 1, kIndexUnique = 2, kIndexPosition = 3, kIndexColumn = 4;
// Serves both to pick out the primary key's entries, compared exactly, and as the PK_NAME reported
// for them.
constexpr std::string_view kPrimaryIndex = "PRIMARY";

// The one table a function names (not a pattern): an answer without rows when the
// arguments name none.
sql::Result<std::deque<Row>> IndexRows(Statement& statement, const CatalogArg& catalog,
                                       const CatalogArg& schema, const std::string& table) {
  // The table is taken literally here: "%" would ask for a table of that name, not for all of
  // them. An empty name is answered at once, since there is nothing to put into the statement.
  if (NamesNothing(catalog, schema) || table.empty()) return std::deque<Row>{};
  return CatalogRows(statement, "SHOW INDEX FROM " + QuoteIdentifier(table));
}

}  // namespace

SQLRETURN PrimaryKeys(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                      const CatalogArg& table) {
  // Unlike in Tables and Columns, an absent table cannot mean all tables. The test must come
  // before `*table` is read below.
  if (!table) return statement.diag().Error("HY009", "Invalid use of null pointer");
  if (SQLRETURN rc = statement.Begin(); !SQL_SUCCEEDED(rc)) return rc;
  std::vector<Column> columns = {Name("TABLE_CAT"),
                                 Name("TABLE_SCHEM"),
                                 Name("TABLE_NAME", SQL_NO_NULLS),
                                 Name("COLUMN_NAME", SQL_NO_NULLS),
                                 Small("KEY_SEQ", SQL_NO_NULLS),
                                 Name("PK_NAME")};
  sql::Result<std::deque<Row>> shown = IndexRows(statement, catalog, schema, *table);
  if (!shown.ok()) return statement.Fail(shown.error());
  std::deque<Row> rows;
  for (const Row& index : *shown) {
    // The server lists an index once per column, so a primary key over two columns gives two rows,
    // told apart by KEY_SEQ.
    if (TextAt(index, kIndexName) != kPrimaryIndex) continue;
    rows.push_back(Row{sql::Value(), sql::Value(), Text(*table), Text(TextAt(index, kIndexColumn)),
                       Int(NumberAt(index, kIndexPosition)), Text(kPrimaryIndex)});
  }
  // Column 4 is KEY_SEQ, which Int has filled in every row, so std::get finds the type it asks
  // for. Moving that column means changing the number here as well.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::get<int64_t>(a[4]) < std::get<int64_t>(b[4]);
  });
  return Answer(statement, std::move(columns), std::move(rows));
}

// Lists the indexes of one table, one row per indexed column, optionally only the unique ones.
// Every row is of type SQL_INDEX_OTHER; there is no row of statistics about the table itself.
SQLRETURN Statistics(Statement& statement, const CatalogArg& catalog, const CatalogArg& schema,
                     const CatalogArg& table, SQLUSMALLINT unique) {
  if (!table) return statement.diag().Error("HY009", "Invalid use of null pointer");
  if (unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL) {
    return statement.diag().Error("HY100", "Uniqueness option type out of range");
  }
  if (SQLRETURN rc = statement.Begin(); !SQL_SUCCEEDED(rc)) return rc;
  std::vector<Column> columns = {
      Name("TABLE_CAT"),           Name("TABLE_SCHEM"),       Name("TABLE_NAME", SQL_NO_NULLS),
      Small("NON_UNIQUE"),         Name("INDEX_QUALIFIER"),   Name("INDEX_NAME"),
      Small("TYPE", SQL_NO_NULLS), Small("ORDINAL_POSITION"), Name("COLUMN_NAME"),
      Name("ASC_OR_DESC"),         Integer("CARDINALITY"),    Integer("PAGES"),
      Name("FILTER_CONDITION")};
  sql::Result<std::deque<Row>> shown = IndexRows(statement, catalog, schema, *table);
  if (!shown.ok()) return statement.Fail(shown.error());
  std::deque<Row> rows;
  for (const Row& index : *shown) {
    // A missing or NULL flag reads as 0, so such an index counts as not unique and is left out
    // when only unique ones are wanted.
    const bool isUnique = NumberAt(index, kIndexUnique) != 0;
    if (unique == SQL_INDEX_UNIQUE && !isUnique) continue;
    // NON_UNIQUE turns the server's flag round: 1 for a unique index becomes SQL_FALSE. Sort
    // direction, cardinality and pages are NULL because they are not read from the server's
    // answer.
    rows.push_back(Row{sql::Value(), sql::Value(), Text(*table),
                       Int(isUnique ? SQL_FALSE : SQL_TRUE), sql::Value(),
                       Text(TextAt(index, kIndexName)), Int(SQL_INDEX_OTHER),
                       Int(NumberAt(index, kIndexPosition)), Text(TextAt(index, kIndexColumn)),
                       sql::Value(), sql::Value(), sql::Value(), sql::Value()});
  }
  // Unique indexes first, then by name and position, as ODBC orders them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Columns 3, 5 and 7 are NON_UNIQUE, INDEX_NAME and ORDINAL_POSITION. SQL_FALSE is 0, so
    // unique indexes sort first. None of the three is ever NULL, as Int and Text filled them, so
    // std::get does not throw.
    return std::tie(std::get<int64_t>(a[3]), std::get<std::string>(a[5]), std::get<int64_t>(a[7])) <
           std::tie(std::get<int64_t>(b[3]), std::get<std::string>(b[5]), std::get<int64_t>(b[7]));
  });
  return Answer(statement, std::move(columns), std::move(rows));
}

SQLRETURN ForeignKeys(Statement& statement) {
  // The server exposes no foreign keys; the answer has their shape and no rows.
  if (SQLRETURN rc = statement.Begin(/*usesSession=*/false); !SQL_SUCCEEDED(rc)) return rc;
  // The full column list matters even without rows, because an application may describe or bind
  // the columns before its first fetch.
  std::vector<Column> columns = {Name("PKTABLE_CAT"),
                                 Name("PKTABLE_SCHEM"),
                                 Name("PKTABLE_NAME", SQL_NO_NULLS),
                                 Name("PKCOLUMN_NAME", SQL_NO_NULLS),
                                 Name("FKTABLE_CAT"),
                                 Name("FKTABLE_SCHEM"),
                                 Name("FKTABLE_NAME", SQL_NO_NULLS),
                                 Name("FKCOLUMN_NAME", SQL_NO_NULLS),
                                 Small("KEY_SEQ", SQL_NO_NULLS),
                                 Small("UPDATE_RULE"),
                                 Small("DELETE_RULE"),
                                 Name("FK_NAME"),
                                 Name("PK_NAME"),
                                 Small("DEFERRABILITY")};
  return Answer(statement, std::move(columns), {});
}

// Takes nothing but the statement, so no table, scope or kind of column asked for can change the
// answer.
SQLRETURN SpecialColumns(Statement& statement) {
  // No column identifies a row better than the primary key that SQLPrimaryKeys gives, and
  // none changes by itself: the answer has the shape and no rows.
  if (SQLRETURN rc = statement.Begin(/*usesSession=*/false); !SQL_SUCCEEDED(rc)) return rc;
  std::vector<Column> columns = {Small("SCOPE"),
                                 Name("COLUMN_NAME", SQL_NO_NULLS),
                                 Small("DATA_TYPE", SQL_NO_NULLS),
                                 Name("TYPE_NAME", SQL_NO_NULLS),
                                 Integer("COLUMN_SIZE"),
                                 Integer("BUFFER_LENGTH"),
                                 Small("DECIMAL_DIGITS"),
                                 Small("PSEUDO_COLUMN")};
  return Answer(statement, std::move(columns), {});
}

}  // namespace qob::odbc
