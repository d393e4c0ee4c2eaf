// Queries and their row sets against the fake server.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/detail/rows.h"
#include "tests/driver/conn_fixture.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace odbc::v1;

// A one-column text batch: one row per value.
Batch Texts(std::vector<std::string> values) {
  // Done() is not called here, so each test decides which batch is the last of its stream.
  Batch batch;
  batch.Columns({{"a", STRING}});
  for (std::string& v : values) batch.Row({std::move(v)});
  return batch;
}

// Gives each test an open connection to the fake server. If connecting fails, the fatal assertion
// in SetUp keeps the test body from running.
class QueryTest : public ConnTest {
 protected:
  void SetUp() override {
    conn = Connect();
    ASSERT_TRUE(conn);
  }

  // Returns null after recording a failure, so callers assert on the result before they use it.
  std::unique_ptr<sql::driver::Rows> Query(std::string_view statement = "SELECT a FROM t") {
    auto rows = conn->Query(sql::Context(), statement, {});
    if (!rows.ok()) {
      ADD_FAILURE() << "query: " << rows.error();
      return nullptr;
    }
    return std::move(*rows);
  }

  // The rest of the rows, `width` values each; then the end of rows.
  static std::vector<std::vector<sql::Value>> Drain(sql::driver::Rows& rows, size_t width = 1) {
    std::vector<std::vector<sql::Value>> out;
    for (;;) {
      // A new row for every call, because the one before was moved into the result.
      std::vector<sql::Value> row(width);
      sql::Error err = rows.Next(row);
      if (err) {
        // Any other error fails the test here, but the rows read so far are still returned for
        // comparison.
        EXPECT_EQ(err, sql::EndOfRows);
        return out;
      }
      out.push_back(std::move(row));
    }
  }

  using Table = std::vector<std::vector<sql::Value>>;
  // Lives in the fixture and so outlasts the row sets, which are locals of the test bodies.
  std::unique_ptr<Conn> conn;
};

TEST_F(QueryTest, ColumnNamesCarryTheTableNameWhenThereIsOne) {
  // The answers are used up in the order they are queued, one per Query, and line up with the
  // expected lists in the loop.
  server.AnswerQuery({Batch().Table("t").Columns({{"a"}, {"b"}}).Done()});
  server.AnswerQuery({Batch().Columns({{"a"}, {"b"}}).Done()});
  server.AnswerQuery({Batch().Done()});
  for (const std::vector<std::string>& expected :
       {std::vector<std::string>{"t.a", "t.b"}, {"a", "b"}, {}}) {
    auto rows = Query();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Columns(), expected);
    EXPECT_FALSE(rows->Close());
    // Closing also clears the column names.
    EXPECT_THAT(rows->Columns(), IsEmpty());
  }
}

TEST_F(QueryTest, RowsComeAcrossBatchesUntilTheStreamEnds) {
  // The empty batch in the middle must not be taken for the end of the rows; only the end of the
  // stream is.
  server.AnswerQuery({Texts({"r1", "r2"}), Texts({}), Texts({"r3"}).Done()});
  auto rows = Query("SELECT a FROM t");
  ASSERT_TRUE(rows);
  EXPECT_EQ(Drain(*rows), (Table{{"r1"}, {"r2"}, {"r3"}}));
  EXPECT_FALSE(rows->HasNextResultSet());
  EXPECT_FALSE(rows->Close());

  auto request = server.Requests<QueryRequest>("Query").at(0);
  EXPECT_EQ(request.statement(), "SELECT a FROM t");
  EXPECT_EQ(request.max_response_length(), -1);
  EXPECT_EQ(request.batch_size(), 10);
  EXPECT_TRUE(SameMessage(request.auth(), server.IssuedAuth()));

  // The connection is free again; a finished row set sends no CloseQuery.
  auto next = Query();
  ASSERT_TRUE(next);
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Query", "Query"));
}

TEST_F(QueryTest, AFirstResponseWithoutRowsLeadsToTheNextOne) {
  // The first response carries columns but no rows, so Next has to receive again instead of
  // reporting the end.
  server.AnswerQuery({Batch().Columns({{"a", STRING}}), Texts({"r1"}).Done()});
  auto rows = Query();
  ASSERT_TRUE(rows);
  EXPECT_EQ(Drain(*rows), (Table{{"r1"}}));
}

TEST_F(QueryTest, AStreamFailingAfterTheFirstResponseGivesItsErrorAfterTheRows) {
  // The status arrives only after r1 has been delivered, so the first Next succeeds and the second
  // returns the error.
  server.AnswerQuery({Texts({"r1"})}, grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone"));
  auto rows = Query();
  ASSERT_TRUE(rows);
  std::vector<sql::Value> row(1);
  EXPECT_FALSE(rows->Next(row));
  EXPECT_EQ(row[0], sql::Value(std::string("r1")));
  EXPECT_EQ(rows->Next(row).message(), "rpc error: code = Unavailable desc = gone");
  // The failed stream has already ended the query, so Close has nothing to report and the
  // connection is free.
  EXPECT_FALSE(rows->Close());
  EXPECT_FALSE(conn->IsActiveQuery());
}

// A row always has one value per column name. The bitmap 0x02 is binary 10, so bit 1 marks column
// b as NULL although bytes for 5 were sent. An empty bitmap marks nothing, and the column that the
// third row lacks reads as NULL.
TEST_F(QueryTest, RowsAreSizedToTheColumnNames) {
  server.AnswerQuery({Batch()
                          .Columns({{"a", STRING}, {"b", INT64}})
                          .RawRow({"x", LittleEndian<int64_t>(5)}, "\x02")  // bit 1: NULL
                          .RawRow({"y", LittleEndian<int64_t>(6)}, "")      // no bitmap
                          .RawRow({"z"}, "")                                // a column short
                          .Done()});
  auto rows = Query();
  ASSERT_TRUE(rows);
  EXPECT_EQ(Drain(*rows, 2), (Table{{"x", sql::Null{}}, {"y", int64_t{6}}, {"z", sql::Null{}}}));
}

TEST_F(QueryTest, AShortDestinationGetsTheFirstValues) {
  server.AnswerQuery({Batch().Columns({{"a"}, {"b"}}).Row({"1", "2"}).Done()});
  auto rows = Query();
  ASSERT_TRUE(rows);
  // With room for one value per row, the second column is dropped without an error.
  EXPECT_EQ(Drain(*rows, 1), (Table{{"1"}}));
}

TEST_F(QueryTest, HasNextResultSetReceivesOnlyOnce) {
  server.AnswerQuery({Texts({"r1"}), Texts({"r2"}), Texts({"r3"}).Done()});
  auto rows = Query();
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->HasNextResultSet());
  // The first call receives the batch with r2 and must keep it. If this one received again, r2
  // would be lost and the rows below would start at r3.
  EXPECT_TRUE(rows->HasNextResultSet());
  EXPECT_FALSE(rows->NextResultSet());  // skips the unread r1
  EXPECT_EQ(Drain(*rows), (Table{{"r2"}, {"r3"}}));
}

// One connection carries one query at a time. The refusal happens on the client: the server sees a
// single Query call, and the open stream goes on undisturbed.
TEST_F(QueryTest, ASecondQueryIsRefusedAndTheOpenRowsGoOn) {
  server.AnswerQuery({Texts({"r1"}), Texts({"r2"}).Done()});
  auto rows = Query();
  ASSERT_TRUE(rows);
  auto second = conn->Query(sql::Context(), "SELECT b FROM u", {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "query already active");
  EXPECT_EQ(Drain(*rows), (Table{{"r1"}, {"r2"}}));
  EXPECT_FALSE(rows->Close());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Query"));
}

// Three ways for Query to return an error: the server rejects the statement, the stream ends
// without a response, and arguments are given while interpolation is off.
TEST_F(QueryTest, AQueryThatFailsEarlyLeavesTheConnectionFree) {
  server.FailQuery(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "syntax error"));
  server.AnswerQuery({});  // ends cleanly without any response
  auto failed = conn->Query(sql::Context(), "SELEC", {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "rpc error: code = InvalidArgument desc = syntax error");
  auto empty = conn->Query(sql::Context(), "SELECT a FROM t", {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), sql::EndOfRows);
  // Arguments while interpolation is off: the access layer is told to prepare instead.
  const std::vector<sql::Arg> args = {1};
  auto skipped = conn->Query(sql::Context(), "SELECT ?", args);
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error(), sql::ErrSkip);

  EXPECT_FALSE(conn->IsActiveQuery());
  // Had one of the failures left the connection marked as busy, this query would be refused as
  // already active.
  EXPECT_TRUE(Query());
}

TEST_F(QueryTest, ClosingBeforeTheLastBatchStopsTheQueryOnTheServer) {
  // The batch is not marked as done and the stream stays open, so at Close the query is still
  // running and CloseQuery has to be sent.
  server.AnswerQueryAndHold({Texts({"r1", "r2"})});
  auto rows = Query();
  ASSERT_TRUE(rows);
  std::vector<sql::Value> row(1);
  ASSERT_FALSE(rows->Next(row));
  EXPECT_FALSE(rows->Close());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Query", "CloseQuery"));

  auto next = Query();
  ASSERT_TRUE(next);
  // Nothing was queued for this query; the fake server's own default answer has no rows. Getting
  // it shows that no leftover of the held stream, such as the unread r2, comes through.
  EXPECT_EQ(Drain(*next), Table{});
}

TEST_F(QueryTest, ASecondCloseIsAnError) {
  auto rows = Query();
  ASSERT_TRUE(rows);
  EXPECT_FALSE(rows->Close());
  // Close may not be repeated: the first call ends the active query, and the second reports an
  // error instead of doing nothing.
  EXPECT_EQ(rows->Close().message(), "query active but hasn't been closed");
}

TEST_F(QueryTest, MetadataComesFromTheFirstResponsesSchema) {
  // The third field of a column is its size. It is reported as a length for STRING only: 40 comes
  // back for s, while the 4 of INT32 and the 16 of UUID do not.
  server.AnswerQuery({Batch().Columns({{"s", STRING, 40}, {"n", INT32, 4}, {"u", UUID, 16}}),
                      Batch().Columns({{"s", INT64}}).Done()});
  auto rows = Query();
  ASSERT_TRUE(rows);
  Drain(*rows);  // the later schema does not replace the first
  struct Case {
    int index;
    std::string name;
    sql::ScanType scan;
    std::optional<int64_t> length;
  };
  // Index 3 is one past the last column and -1 lies before the first. Both read as an unknown type
  // instead of failing.
  for (const Case& c : {Case{0, "STRING", sql::ScanType::String, 40},
                        Case{1, "INT32", sql::ScanType::Int32, std::nullopt},
                        Case{2, "UUID", sql::ScanType::String, std::nullopt},
                        Case{3, "UNDEF", sql::ScanType::None, std::nullopt},
                        Case{-1, "UNDEF", sql::ScanType::None, std::nullopt}}) {
    EXPECT_EQ(rows->ColumnTypeDatabaseTypeName(c.index), c.name) << c.index;
    EXPECT_EQ(rows->ColumnTypeScanType(c.index), c.scan) << c.index;
    EXPECT_EQ(rows->ColumnTypeLength(c.index), c.length) << c.index;
    // Nullability is reported as unknown in all five cases, for known columns as well.
    EXPECT_EQ(rows->ColumnTypeNullable(c.index), std::nullopt) << c.index;
  }
}

TEST_F(QueryTest, MetadataWithoutASchemaReadsAsUnknown) {
  // A response without columns leaves no schema to look in, so index 0 behaves like an index out
  // of range.
  server.AnswerQuery({Batch().Done()});
  auto rows = Query();
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->ColumnTypeDatabaseTypeName(0), "UNDEF");
  EXPECT_EQ(rows->ColumnTypeScanType(0), sql::ScanType::None);
  EXPECT_EQ(rows->ColumnTypeLength(0), std::nullopt);
}

}  // namespace
}  // namespace qob::testing
