// Stmt: prepared once per connection that runs it, closed with the statement or the
// connection, whichever ends first.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_driver.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;

class StmtTest : public ::testing::Test {
 protected:
  sql::Stmt Prepare(std::string_view query) {
    auto stmt = db.Prepare(query);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    return std::move(*stmt);
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
};

TEST_F(StmtTest, PreparedOncePerConnection) {
  sql::Stmt stmt = Prepare("SELECT ?");
  ASSERT_TRUE(stmt.Exec({1}).ok());
  ASSERT_TRUE(stmt.Exec({2}).ok());
  EXPECT_EQ(backend->prepares, 1);

  // While its rows hold the first connection, the statement is prepared on a second.
  auto rows = stmt.Query({3});
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(stmt.Exec({4}).ok());
  EXPECT_EQ(backend->prepares, 2);
  EXPECT_EQ(backend->opened, 2);
}

TEST_F(StmtTest, CloseClosesIdleConnectionsStatementsAtOnceAndBusyOnesLater) {
  sql::Stmt stmt = Prepare("SELECT ?");
  auto rows = stmt.Query({1});  // c1 busy
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(stmt.Exec({2}).ok());  // prepared on c2, now idle
  backend->TakeLog();

  EXPECT_FALSE(stmt.Close());
  EXPECT_THAT(backend->TakeLog(), ElementsAre("c2 stmt.close"));
  EXPECT_EQ(stmt.Exec({3}).error().message(), "sql: statement is closed");

  EXPECT_FALSE(rows->Close());
  ASSERT_TRUE(db.Exec("SELECT 1").ok());  // c1 again: its next holder closes the statement
  EXPECT_THAT(backend->TakeLog(),
              ElementsAre("c1 rows.close", "c1 stmt.close", "c1 exec SELECT 1"));
}

TEST_F(StmtTest, ConnectionsCloseTheirStatementsFirst) {
  sql::Stmt stmt = Prepare("SELECT ?");
  backend->TakeLog();
  EXPECT_FALSE(db.Close());
  EXPECT_THAT(backend->TakeLog(), ElementsAre("c1 stmt.close", "c1 close"));
  EXPECT_EQ(stmt.Exec({1}).error(), sql::ErrDBClosed);
  EXPECT_FALSE(stmt.Close());
  EXPECT_EQ(backend->stmtsClosed, 1);
}

TEST_F(StmtTest, BadConnectionRetriesPrepareAgainElsewhere) {
  sql::Stmt stmt = Prepare("SELECT ?");
  backend->execErrors.Push(sql::ErrBadConn);
  auto result = stmt.Exec({1});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result->LastInsertId(), 2);  // ran on the second connection
  EXPECT_EQ(backend->prepares, 2);
  EXPECT_EQ(backend->closed, 1);
}

TEST_F(StmtTest, ArgumentCountIsChecked) {
  backend->numInput = 1;
  sql::Stmt stmt = Prepare("SELECT ?");
  EXPECT_EQ(stmt.Exec({1, 2}).error().message(), "sql: expected 1 arguments, got 2");
  EXPECT_EQ(stmt.Query().error().message(), "sql: expected 1 arguments, got 0");
  EXPECT_EQ(backend->execs + backend->queries, 0);
  EXPECT_EQ(db.Stats().idle, 1);
}

}  // namespace
}  // namespace qob::testing
