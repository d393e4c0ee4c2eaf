// Prepared statements against the fake server.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/detail/rows.h"
#include "driver/detail/statement.h"
#include "tests/driver/conn_fixture.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using namespace odbc::v1;

// The count goes by the text alone: a question mark inside quotes or a comment counts too, so
// "SELECT '?'" gives 1 and "SELECT 1 -- ok?\n, ?" gives 2. The server's call list holds just the
// login afterwards, which shows that Prepare works without the server.
TEST_F(ConnTest, PrepareCountsEveryQuestionMarkAndSendsNothing) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  struct Case {
    const char* statement;
    int count;
  };
  for (Case c : {Case{"INSERT INTO t VALUES (?, ?)", 2}, Case{"SELECT '?'", 1},
                 Case{"SELECT 1 -- ok?\n, ?", 2}, Case{"SELECT 1", 0}}) {
    auto stmt = conn->Prepare(sql::Context(), c.statement);
    ASSERT_TRUE(stmt.ok());
    EXPECT_EQ((*stmt)->NumInput(), c.count) << c.statement;
  }
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection"));
}

TEST_F(ConnTest, AStatementRunsThroughItsConnectionWithItsArgumentsInterpolated) {
  auto conn = Connect("?interpolateParams=true");
  ASSERT_TRUE(conn);
  auto insert = conn->Prepare(sql::Context(), "INSERT INTO t VALUES (?)");
  auto select = conn->Prepare(sql::Context(), "SELECT a FROM t WHERE a = ?");
  ASSERT_TRUE(insert.ok() && select.ok());
  // The apostrophe makes the escaping visible: the value it's arrives between double quotes with a
  // backslash before the apostrophe, in Exec and Query alike.
  const std::vector<sql::Arg> args = {"it's"};
  ASSERT_TRUE((*insert)->Exec(sql::Context(), args).ok());
  auto rows = (*select)->Query(sql::Context(), args);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_FALSE((*rows)->Close());

  EXPECT_EQ(server.Requests<ExecRequest>("Exec").at(0).statement(),
            "INSERT INTO t VALUES (\"it\\'s\")");
  EXPECT_EQ(server.Requests<QueryRequest>("Query").at(0).statement(),
            "SELECT a FROM t WHERE a = \"it\\'s\"");
}

TEST_F(ConnTest, AStatementWithArgumentsWhileInterpolationIsOffGetsTheConnectionsAnswers) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  auto stmt = conn->Prepare(sql::Context(), "SELECT ?, ?");
  ASSERT_TRUE(stmt.ok());
  const std::vector<sql::Arg> args = {1, 2};
  // The two calls answer differently: Exec reports a bad connection, while Query returns ErrSkip.
  EXPECT_EQ((*stmt)->Exec(sql::Context(), args).error(), sql::ErrBadConn);
  EXPECT_EQ((*stmt)->Query(sql::Context(), args).error(), sql::ErrSkip);
}

TEST_F(ConnTest, ClosingAStatementReleasesOnlyTheStatement) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  auto stmt = conn->Prepare(sql::Context(), "DELETE FROM t");
  ASSERT_TRUE(stmt.ok());
  EXPECT_FALSE((*stmt)->Close());

  // Once closed, the statement answers Exec, Query and a second Close with ErrBadConn, although
  // its connection is still open.
  EXPECT_EQ((*stmt)->Exec(sql::Context(), {}).error(), sql::ErrBadConn);
  EXPECT_EQ((*stmt)->Query(sql::Context(), {}).error(), sql::ErrBadConn);
  EXPECT_EQ((*stmt)->Close(), sql::ErrBadConn);
  EXPECT_FALSE(conn->IsClosed());
  EXPECT_TRUE(conn->Exec(sql::Context(), "DELETE FROM u", {}).ok());
  // The single Exec is the connection's own DELETE FROM u, so the closed statement sent nothing.
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Exec"));

  // This statement was never closed itself; closing its connection is enough to make its Close
  // fail.
  auto onClosed = conn->Prepare(sql::Context(), "DELETE FROM t");
  ASSERT_FALSE(conn->Close());
  EXPECT_EQ((*onClosed)->Close(), sql::ErrBadConn);
}

}  // namespace
}  // namespace qob::testing
