// Tx: one connection from BeginTx to Commit or Rollback, then back to the pool.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_driver.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;

// Runs transactions against a scripted driver and checks them from three sides: what the calls
// return, what the pool's statistics say, and what the driver logged or counted. The fixture is
// built anew for each test, so connection numbers start at c1 and the counters at zero. Where only
// the last step matters, TakeLog is called first to empty the log of the setup.
class TxTest : public ::testing::Test {
 protected:
  sql::Tx Begin() {
    auto tx = db.Begin();
    EXPECT_TRUE(tx.ok()) << tx.error();
    return std::move(*tx);
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
};

TEST_F(TxTest, StatementsRunOnTheTransactionsConnectionUntilCommit) {
  sql::Tx tx = Begin();
  // The transaction holds c1, so this opens c2; the log can then show that the transaction's own
  // statements stayed on c1.
  ASSERT_TRUE(db.Exec("SELECT outside").ok());  // needs a second connection
  ASSERT_TRUE(tx.Exec("INSERT 1").ok());
  {
    // The inner scope destroys the rows before Commit, which puts "c1 rows.close" ahead of "c1
    // commit" in the log.
    auto rows = tx.Query("SELECT 1");
    ASSERT_TRUE(rows.ok());
  }
  EXPECT_EQ(db.Stats().inUse, 1);
  EXPECT_FALSE(tx.Commit());
  EXPECT_EQ(db.Stats().inUse, 0);
  EXPECT_EQ(db.Stats().idle, 2);
  EXPECT_THAT(backend->TakeLog(),
              ElementsAre("c1 open", "c1 begin", "c2 open", "c2 exec SELECT outside",
                          "c1 exec INSERT 1", "c1 query SELECT 1", "c1 rows.close", "c1 commit"));
}

TEST_F(TxTest, EndsOnlyOnce) {
  sql::Tx tx = Begin();
  EXPECT_FALSE(tx.Commit());
  EXPECT_EQ(tx.Commit(), sql::ErrTxDone);
  EXPECT_EQ(tx.Rollback(), sql::ErrTxDone);
  EXPECT_EQ(tx.Exec("INSERT 1").error(), sql::ErrTxDone);
  EXPECT_EQ(tx.Query("SELECT 1").error(), sql::ErrTxDone);
  EXPECT_EQ(tx.Prepare("SELECT 1").error(), sql::ErrTxDone);

  sql::Tx rolledBack = Begin();
  EXPECT_FALSE(rolledBack.Rollback());
  EXPECT_EQ(rolledBack.Commit(), sql::ErrTxDone);
  // One commit and one rollback in total: the calls answered with ErrTxDone never reached the
  // driver.
  EXPECT_EQ(backend->commits, 1);
  EXPECT_EQ(backend->rollbacks, 1);
}

TEST_F(TxTest, DestructionRollsBack) {
  { sql::Tx tx = Begin(); }
  EXPECT_EQ(backend->rollbacks, 1);
  EXPECT_EQ(db.Stats().idle, 1);

  {
    sql::Tx committed = Begin();
    EXPECT_FALSE(committed.Commit());
  }
  // Still the one rollback from the first block: destroying a committed transaction adds none.
  EXPECT_EQ(backend->rollbacks, 1);
}

TEST_F(TxTest, CommitCutsOpenRowsShortAndClosesStatements) {
  backend->results[0].rows = Numbered(2);
  sql::Tx tx = Begin();
  auto rows = tx.Query("SELECT * FROM t");
  ASSERT_TRUE(rows.ok());
  // Reads one of the two rows, so the commit below finds the result unfinished.
  ASSERT_TRUE(rows->Next());
  auto stmt = tx.Prepare("INSERT ?");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->Exec({1}).ok());
  backend->TakeLog();

  EXPECT_FALSE(tx.Commit());
  EXPECT_THAT(backend->TakeLog(), ElementsAre("c1 rows.close", "c1 commit", "c1 stmt.close"));
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(rows->Err(), sql::ErrTxDone);  // one row unread: no end passes for the end
  EXPECT_EQ(stmt->Exec({1}).error(), sql::ErrTxDone);
  // The commit has already closed the driver's statement, so this succeeds without closing it
  // again and the count stays at 1.
  EXPECT_FALSE(stmt->Close());
  EXPECT_EQ(backend->stmtsClosed, 1);
}

TEST_F(TxTest, OptionsReachTheDriver) {
  auto tx = db.BeginTx(sql::Context(),
                       {.isolation = sql::IsolationLevel::Serializable, .readOnly = true});
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(backend->lastTxOptions);
  EXPECT_EQ(static_cast<int>(backend->lastTxOptions->isolation), 6);
  EXPECT_TRUE(backend->lastTxOptions->readOnly);

  // A second begin with default options overwrites lastTxOptions, which shows that nothing carries
  // over from the first transaction.
  ASSERT_TRUE(db.Begin().ok());
  EXPECT_EQ(static_cast<int>(backend->lastTxOptions->isolation), 0);
  EXPECT_FALSE(backend->lastTxOptions->readOnly);
}

TEST_F(TxTest, BadConnectionAtCommitDiscardsTheConnection) {
  sql::Tx tx = Begin();
  backend->commitErrors.Push(sql::ErrBadConn);
  EXPECT_EQ(tx.Commit(), sql::ErrBadConn);
  EXPECT_EQ(db.Stats().openConnections, 0);
  EXPECT_EQ(backend->closed, 1);
}

TEST_F(TxTest, SkippedStatementsFallBackOnTheTransactionsConnection) {
  // Direct calls now give ErrSkip after logging themselves, so the log has the refused exec first,
  // then the prepare, exec and close that replace it.
  backend->directPaths = false;
  sql::Tx tx = Begin();
  ASSERT_TRUE(tx.Exec("INSERT ?", {1}).ok());
  EXPECT_THAT(backend->TakeLog(),
              ElementsAre("c1 open", "c1 begin", "c1 exec INSERT ?", "c1 prepare INSERT ?",
                          "c1 stmt.exec", "c1 stmt.close"));
}

}  // namespace
}  // namespace qob::testing
