// The catalog statements as a client reads them: ordinary query results through the
// access layer, plain column names, text and integer columns.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/catalog.h"
#include "sql/sql.h"
#include "tests/support/in_process_db.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A whole result flattened to strings, so that a test can compare it in one step. The columns are
// filled in when the first row arrives, so they stay empty for a result without rows.
struct Answer {
  std::vector<std::string> columns;  // "name:TYPE"
  std::vector<std::string> rows;     // cells joined by '|', NULL as "NULL"
};

// Gives each test the same set of tables, indexes and a view, covering the cases where SQLite's
// own schema data is uneven: untyped columns, composite keys, tables without a rowid and names
// that need quotes.
class CatalogTest : public InProcessDBTest {
 protected:
  void SetUp() override {
    InProcessDBTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before any statement is run.
    if (HasFatalFailure()) return;
    // The mixed-case name lets the tests ask for "items" and expect "Items" back. The last column
    // has no declared type, which must show as an empty cell.
    const char* createItems =
        "CREATE TABLE Items (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x', "
        "price DOUBLE, note)";
    for (const char* statement : {
             "CREATE DATABASE shop",
             createItems,
             "CREATE UNIQUE INDEX items_name ON Items (name, price)",
             // A key of two columns: SQLite lets them hold NULL.
             "CREATE TABLE pairs (a TEXT, b INT, c, PRIMARY KEY (b, a))",
             "CREATE INDEX pairs_c ON pairs (c)",
             "CREATE TABLE wr (k TEXT PRIMARY KEY, v) WITHOUT ROWID",
             "CREATE VIEW cheap AS SELECT name FROM Items WHERE price < 1",
             // Makes SQLite's internal sqlite_sequence table.
             "CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT)",
             "CREATE TABLE \"odd name\" (x)",
         }) {
      // The order of the list matters: an index or view can only be created after the table it
      // refers to.
      MustExec(statement);
    }
  }

  // Runs a statement and flattens its result. Failures here are not fatal, so the caller still
  // gets an Answer, and its own comparison then shows what was missing.
  Answer Ask(std::string_view statement) {
    Answer answer;
    auto rows = db_->Query(statement);
    EXPECT_TRUE(rows.ok()) << statement << ": " << rows.error();
    if (!rows.ok()) return answer;
    auto types = rows->ColumnTypes();
    EXPECT_TRUE(types.ok());
    // One cell per column, with nullopt standing for NULL. If the types could not be read there
    // are no cells, and the size is not taken from a failed result.
    std::vector<std::optional<std::string>> cells(types.ok() ? types->size() : 0);
    std::vector<sql::ScanTarget> targets;
    targets.reserve(cells.size());
    // The targets point into cells, so that vector must not be resized while rows are being read.
    for (auto& cell : cells) targets.emplace_back(&cell);
    bool typed = false;
    while (rows->Next()) {
      // Types are those of the batch that holds the rows.
      if (!typed) {
        for (const sql::ColumnType& type : *rows->ColumnTypes())
          answer.columns.push_back(type.name + ":" + type.databaseTypeName);
        typed = true;
      }
      EXPECT_FALSE(rows->Scan(std::span<const sql::ScanTarget>(targets)));
      std::string row;
      // The separator is added once row holds something. An empty cell still leaves its bar:
      // "note", "", "YES", NULL and "" become "note||YES|NULL|".
      for (const auto& cell : cells) (row += row.empty() ? "" : "|") += cell.value_or("NULL");
      answer.rows.push_back(row);
    }
    EXPECT_FALSE(rows->Err()) << rows->Err();
    return answer;
  }
};

TEST_F(CatalogTest, ListsDatabasesAndTablesWithoutSqlitesOwn) {
  const Answer databases = Ask("SHOW DATABASES");
  EXPECT_THAT(databases.columns, ElementsAre("name:STRING"));
  // SetUp creates only shop; master is there from the start.
  EXPECT_THAT(databases.rows, ElementsAre("master", "shop"));

  const Answer tables = Ask("show tables;");
  EXPECT_THAT(tables.columns, ElementsAre("name:STRING", "type:STRING"));
  // Names sort by byte value, so the capital in "Items" puts it before "cheap". The
  // sqlite_sequence table made by the AUTOINCREMENT column must not appear.
  EXPECT_THAT(tables.rows, ElementsAre("Items|TABLE", "cheap|VIEW", "counted|TABLE",
                                       "odd name|TABLE", "pairs|TABLE", "wr|TABLE"));
}

TEST_F(CatalogTest, DescribesColumnsInTheirOrder) {
  // Each row reads name, type, nullable, default, key. The default is the SQL text, quotes
  // included, so 'x' keeps them. Key columns differ in nullability: id is an INTEGER PRIMARY KEY
  // and wr has no rowid, so both say NO, while the composite key of pairs says YES.
  struct Case {
    std::string statement;
    std::vector<std::string> rows;
  };
  // clang-format off
  const Case cases[] = {
      {"SHOW COLUMNS FROM items", {"id|INTEGER|NO|NULL|PRI", "name|VARCHAR(20)|NO|'x'|",
                                   "price|DOUBLE|YES|NULL|", "note||YES|NULL|"}},
      {"describe `PAIRS`;", {"a|TEXT|YES|NULL|PRI", "b|INT|YES|NULL|PRI", "c||YES|NULL|"}},
      {"DESCRIBE wr", {"k|TEXT|NO|NULL|PRI", "v||YES|NULL|"}},
      {"DESCRIBE cheap", {"name|VARCHAR(20)|YES|NULL|"}},
      {"SHOW COLUMNS FROM \"odd name\"", {"x||YES|NULL|"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Answer answer = Ask(c.statement);
    // Since Ask records columns only with a row, this also fails when the statement returns
    // nothing.
    EXPECT_THAT(answer.columns, ElementsAre("name:STRING", "type:STRING", "nullable:STRING",
                                            "default:STRING", "key:STRING"))
        << c.statement;
    EXPECT_EQ(answer.rows, c.rows) << c.statement;
  }
}

TEST_F(CatalogTest, ListsIndexesWithThePrimaryKeyFirstByName) {
  const Answer items = Ask("SHOW INDEX FROM items");
  EXPECT_THAT(items.columns, ElementsAre("table:STRING", "index:STRING", "unique:INT64",
                                         "position:INT64", "column:STRING"));
  // Positions count from 1 within each index. The key on id is listed although SQLite keeps no
  // separate index for an INTEGER PRIMARY KEY.
  EXPECT_THAT(items.rows, ElementsAre("Items|PRIMARY|1|1|id", "Items|items_name|1|1|name",
                                      "Items|items_name|1|2|price"));
  // The key's order is its own, not the table's; SQLite's index for it is not repeated.
  EXPECT_THAT(Ask("SHOW INDEX FROM pairs").rows,
              ElementsAre("pairs|PRIMARY|1|1|b", "pairs|PRIMARY|1|2|a", "pairs|pairs_c|0|1|c"));
  EXPECT_THAT(Ask("SHOW INDEX FROM wr").rows, ElementsAre("wr|PRIMARY|1|1|k"));
  // A table with neither key nor index gives an empty result, not an error; Ask itself checks that
  // the query succeeded.
  EXPECT_TRUE(Ask("SHOW INDEX FROM \"odd name\"").rows.empty());
}

TEST_F(CatalogTest, AnUnknownTableIsNotFoundOnEitherPath) {
  // The last statement names a table that does exist, but as one of SQLite's own it is reported
  // just like a missing one.
  for (const char* statement : {"SHOW COLUMNS FROM nope", "DESCRIBE nope", "SHOW INDEX FROM nope",
                                "DESCRIBE sqlite_sequence"}) {
    auto rows = db_->Query(statement);
    ASSERT_FALSE(rows.ok()) << statement;
    EXPECT_EQ(rows.error().code(), sql::ErrorCode::kNotFound) << rows.error();
    EXPECT_THAT(rows.error().message(), HasSubstr("no such table: ")) << rows.error();
  }
  EXPECT_THAT(db_->Exec("DESCRIBE nope").error().message(), HasSubstr("no such table: nope"));
  // Given to Exec, a catalog statement runs as a SELECT would: its rows are dropped.
  auto shown = db_->Exec("SHOW TABLES");
  ASSERT_TRUE(shown.ok()) << shown.error();
  // The fixture has six tables and views to list, yet the count of affected rows is 0.
  EXPECT_EQ(*shown->RowsAffected(), 0);
}

TEST(CatalogParse, OnlyTheCatalogStatementsAreTaken) {
  using Kind = server::CatalogQuery::Kind;
  // A kind of nullopt means the parser must decline the statement, as it does for trailing words,
  // an unclosed quote or a quoted keyword. An empty table means the name is not compared. Doubled
  // quotes collapse to one, so `a``b` names a`b.
  struct Case {
    const char* statement;
    std::optional<Kind> kind;
    const char* table;
  };
  // clang-format off
  const Case cases[] = {
      {" Show Databases ;; ", Kind::kDatabases, ""},
      {"SHOW TABLES", Kind::kTables, ""},
      {"show columns from t", Kind::kColumns, "t"},
      {"SHOW COLUMNS FROM `a``b`", Kind::kColumns, "a`b"},
      {"DESCRIBE \"x y\";", Kind::kColumns, "x y"},
      {"SHOW INDEX FROM t", Kind::kIndex, "t"},
      {"SHOW TABLES FROM t", std::nullopt, ""},
      {"SHOW COLUMNS t", std::nullopt, ""},
      {"DESCRIBE", std::nullopt, ""},
      {"DESCRIBE \"open", std::nullopt, ""},
      {"DESCRIBE \"a\"b", std::nullopt, ""},
      {"SHOW `TABLES`", std::nullopt, ""},
      {"SELECT * FROM t", std::nullopt, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::optional<server::CatalogQuery> query = server::ParseCatalogQuery(c.statement);
    // Must be fatal: the lines below dereference both optionals, and this check is what proves
    // they are either both set or both empty.
    ASSERT_EQ(query.has_value(), c.kind.has_value()) << c.statement;
    if (!query) continue;
    EXPECT_EQ(query->kind, *c.kind) << c.statement;
    if (*c.table != '\0') {
      EXPECT_EQ(query->table, c.table) << c.statement;
    }
  }
}

}  // namespace
}  // namespace qob::testing
