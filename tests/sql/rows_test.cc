// Rows: the driver row-set protocol, giving the connection back on every way out, column
// metadata, several result sets and QueryRow.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_driver.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;

class RowsTest : public ::testing::Test {
 protected:
  // The members are initialized before this body runs, so the backend already exists. Tests that
  // need other rows replace these before they query.
  RowsTest() { backend->results[0].rows = Numbered(3); }

  sql::Rows Query() {
    auto rows = db.Query("SELECT * FROM t");
    // ASSERT_TRUE cannot be used here, since it returns nothing from a function that must return
    // rows. After a failure the dereference below stops the program.
    EXPECT_TRUE(rows.ok()) << rows.error();
    return std::move(*rows);
  }
  // The closed count covers the whole test, so this holds only while a single row set has been
  // closed. Call it before a second query.
  void ExpectReleased() {
    EXPECT_EQ(backend->rowsClosed, 1);
    EXPECT_EQ(db.Stats().inUse, 0);
    EXPECT_EQ(db.Stats().idle, 1);
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // Declared after the backend because its initializer uses it; members are initialized in this
  // order and destroyed in reverse.
  sql::DB db = OpenDB(backend);
};

TEST_F(RowsTest, ReadingToTheEndClosesAndReleases) {
  sql::Rows rows = Query();
  EXPECT_EQ(db.Stats().inUse, 1);
  std::optional<int64_t> id;
  std::optional<std::string> name;
  std::vector<std::string> seen;
  while (rows.Next()) {
    ASSERT_FALSE(rows.Scan(id, name));
    seen.push_back(std::to_string(*id) + *name);
  }
  EXPECT_THAT(seen, ElementsAre("1a", "2b", "3c"));
  EXPECT_FALSE(rows.Err());
  ExpectReleased();
  // The Next that found the end has already closed the rows, so their metadata is gone without any
  // call to Close.
  EXPECT_EQ(rows.Columns().error(), sql::ErrRowsClosed);
  EXPECT_FALSE(rows.Close());  // already closed: nothing to report
  EXPECT_EQ(backend->rowsClosed, 1);
}

TEST_F(RowsTest, StoppingEarlyReleasesOnCloseOrDestruction) {
  {
    sql::Rows rows = Query();
    ASSERT_TRUE(rows.Next());
    EXPECT_FALSE(rows.Close());
    EXPECT_FALSE(rows.Next());
    ExpectReleased();
  }
  {
    sql::Rows rows = Query();
    ASSERT_TRUE(rows.Next());
  }
  // The second block never calls Close, so the destructor closed these rows. One opened connection
  // for both blocks shows that the first block gave its connection back.
  EXPECT_EQ(backend->rowsClosed, 2);
  EXPECT_EQ(db.Stats().idle, 1);
  EXPECT_EQ(backend->opened, 1);
}

TEST_F(RowsTest, ErrorMidStreamEndsTheRowsAndIsKept) {
  const sql::Error broken("stream broken");
  backend->failWith = broken;
  // Two rows are delivered and the third Next fails. It returns false just as at a normal end, so
  // a caller has to ask Err to tell the two apart.
  backend->failAfterRows = 2;
  sql::Rows rows = Query();
  int n = 0;
  while (rows.Next()) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(rows.Err(), broken);
  ExpectReleased();
}

TEST_F(RowsTest, BadConnectionMidStreamDiscardsTheConnection) {
  // With no failAfterRows set, the very first Next fails. This error marks the connection as
  // unusable, so it is closed and not put back as idle.
  backend->failWith = sql::ErrBadConn;
  sql::Rows rows = Query();
  EXPECT_FALSE(rows.Next());
  EXPECT_EQ(rows.Err(), sql::ErrBadConn);
  EXPECT_EQ(db.Stats().openConnections, 0);
  EXPECT_EQ(backend->closed, 1);
}

TEST_F(RowsTest, CancelledContextStopsTheRows) {
  auto [ctx, cancel] = sql::WithCancel(sql::Context());
  auto rows = db.Query(ctx, "SELECT * FROM t");
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE(rows->Next());
  // The rows stay bound to the context of their query. Cancelling it ends them at the next Next,
  // and the connection still returns to the pool as idle.
  cancel();
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(rows->Err(), sql::ErrCanceled);
  ExpectReleased();
}

TEST_F(RowsTest, ColumnTypesReportWhatTheDriverSays) {
  sql::Rows rows = Query();
  auto types = rows.ColumnTypes();
  ASSERT_TRUE(types.ok());
  ASSERT_EQ(types->size(), 2u);
  const sql::ColumnType& id = (*types)[0];
  const sql::ColumnType& name = (*types)[1];
  EXPECT_EQ(id.name, "id");
  EXPECT_EQ(id.databaseTypeName, "INT64");
  EXPECT_EQ(id.scanType, sql::ScanType::Int64);
  // An empty optional means that the driver gives no answer, which differs from an answer of
  // false: `id` is known not to be nullable, while for `name` it is unknown.
  EXPECT_EQ(id.length, std::nullopt);
  EXPECT_EQ(id.nullable, false);
  EXPECT_EQ(name.databaseTypeName, "STRING");
  EXPECT_EQ(name.length, 255);
  EXPECT_EQ(name.nullable, std::nullopt);
  EXPECT_THAT(*rows.Columns(), ElementsAre("id", "name"));
}

TEST_F(RowsTest, FurtherResultSetsKeepTheRowsOpenUntilTheLast) {
  Table second{.columns = {"total"}, .types = {"INT64"}, .rows = {{int64_t{6}}}};
  backend->results = {Table{.rows = Numbered(1)}, second};
  sql::Rows rows = Query();
  EXPECT_TRUE(rows.Next());
  EXPECT_FALSE(rows.Next());
  EXPECT_FALSE(rows.Next());  // stays at the end of this set
  EXPECT_EQ(backend->rowsClosed, 0);

  // Moving on switches the column metadata as well. Only the end of the last set closes the rows,
  // which is why nothing was closed after the first.
  ASSERT_TRUE(rows.NextResultSet());
  EXPECT_THAT(*rows.Columns(), ElementsAre("total"));
  int64_t total = 0;
  ASSERT_TRUE(rows.Next());
  EXPECT_FALSE(rows.Scan(total));
  EXPECT_EQ(total, 6);
  EXPECT_FALSE(rows.Next());
  ExpectReleased();
  EXPECT_FALSE(rows.NextResultSet());
}

TEST_F(RowsTest, ScanChecksItsCallAndStoresWhatItCan) {
  sql::Rows rows = Query();
  std::optional<int64_t> id;
  bool flag = false;
  // The checks run in order: a current row first, then the number of holders, then each conversion
  // from left to right. A refused call does not use up the row, so Scan can be tried again on it.
  EXPECT_EQ(rows.Scan(id, id).message(), "sql: Scan called without calling Next");
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows.Scan(id).message(), "sql: expected 2 destination arguments in Scan, not 1");

  // "a" is no bool, but the id before it is still stored.
  EXPECT_EQ(rows.Scan(id, flag).message(),
            "sql: Scan error on column index 1, name \"name\": converting string \"a\" to "
            "bool: invalid syntax");
  EXPECT_EQ(id, 1);
}

TEST_F(RowsTest, RawBytesViewTheCurrentRow) {
  sql::Rows rows = Query();
  sql::RawBytes name;
  int64_t id = 0;
  ASSERT_TRUE(rows.Next());
  ASSERT_FALSE(rows.Scan(id, name));
  // Checked before the next call to Next, because the view is only good while its row is the
  // current one.
  EXPECT_EQ(name, "a");
  ASSERT_TRUE(rows.Next());
  ASSERT_FALSE(rows.Scan(id, name));
  EXPECT_EQ(name, "b");
}

TEST_F(RowsTest, QueryRowScansTheFirstRowAndReleases) {
  std::optional<int64_t> id;
  std::optional<std::string> name;
  EXPECT_FALSE(db.QueryRow("SELECT * FROM t").Scan(id, name));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "a");
  // Only one of the three rows was read, yet the connection is back: Scan on a Row closes the
  // underlying rows itself.
  ExpectReleased();

  // Row.Scan closes the rows before it returns, so a view into them would dangle at once. Both
  // view types are therefore refused, while a std::string gets its own copy.
  sql::RawBytes raw;
  EXPECT_EQ(db.QueryRow("SELECT * FROM t").Scan(id, raw).message(),
            "sql: RawBytes isn't allowed on Row.Scan");
  std::string_view view;
  EXPECT_EQ(db.QueryRow("SELECT * FROM t").Scan(id, view).message(),
            "sql: string_view isn't allowed on Row.Scan");

  backend->results[0].rows.clear();
  EXPECT_EQ(db.QueryRow("SELECT * FROM t").Scan(id, name), sql::ErrNoRows);

  const sql::Error refused("refused");
  backend->queryErrors.Push(refused);
  // A failed query still gives a Row, which keeps the error. Err reports it and Scan repeats it,
  // so a caller that only checks Scan does not miss it.
  sql::Row failed = db.QueryRow("SELECT * FROM t");
  EXPECT_EQ(failed.Err(), refused);
  EXPECT_EQ(failed.Scan(id, name), refused);
}

}  // namespace
}  // namespace qob::testing
