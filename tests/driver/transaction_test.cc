// Transactions against the fake server.

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/detail/transaction.h"
#include "driver/errors.h"
#include "tests/driver/conn_fixture.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using namespace odbc::v1;

// These tests drive a Conn directly, without the pool of sql::DB, so they see the driver's own
// errors. SetUp logs in before each test, which is why the recorded calls start with
// InitializeConnection. A Tx made by Begin or BeginTx works through that same connection:
// beginning is a Begin request, while ending is an Exec carrying COMMIT or ROLLBACK.
class TransactionTest : public ConnTest {
 protected:
  void SetUp() override {
    conn = Connect();
    ASSERT_TRUE(conn);
  }
  std::unique_ptr<Conn> conn;
};

TEST_F(TransactionTest, BeginSendsTheIsolationLevelAndReadOnlyFlagAndTheTxKeepsThem) {
  struct Case {
    sql::TxOptions options;
    int32_t level;
  };
  // Serializable travels as level 6 and Default as 0.
  for (const Case& c : {Case{{sql::IsolationLevel::Serializable, true}, 6},
                        Case{{sql::IsolationLevel::Default, false}, 0}}) {
    server.AnswerBegin(77);
    auto begun = conn->BeginTx(sql::Context::Background(), c.options);
    ASSERT_TRUE(begun.ok()) << begun.error();
    // BeginTx hands out the general transaction interface; the cast reaches the driver's own type,
    // which has the ID and the options.
    auto* tx = dynamic_cast<Tx*>(begun->get());
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(tx->ID(), 77u);
    EXPECT_EQ(tx->Options().isolation, c.options.isolation);
    EXPECT_EQ(tx->Options().readOnly, c.options.readOnly);
    // The server keeps the requests of both passes, so the newest one belongs to this case.
    auto request = server.Requests<XactRequest>("Begin").back();
    EXPECT_EQ(request.isolation_level(), c.level);
    EXPECT_EQ(request.read_only(), c.options.readOnly);
    EXPECT_TRUE(SameMessage(request.auth(), server.IssuedAuth()));
  }
  // Begin without options is not the same as BeginTx with Default: it sends level 1, not 0.
  ASSERT_TRUE(conn->Begin().ok());
  auto request = server.Requests<XactRequest>("Begin").back();
  EXPECT_EQ(request.isolation_level(), 1);
  EXPECT_FALSE(request.read_only());
}

TEST_F(TransactionTest, AFailedBeginIsLoggedAndReturned) {
  server.FailBegin(grpc::Status(grpc::StatusCode::ABORTED, "busy"));
  ::testing::internal::CaptureStderr();
  auto tx = conn->Begin();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error().message(), "rpc error: code = Aborted desc = busy");
  EXPECT_THAT(log, StartsWith("[qob] "));
  // Prefix and ending are checked separately because the text between them is not fixed.
  EXPECT_THAT(log, EndsWith(": rpc error: code = Aborted desc = busy\n"));
}

TEST_F(TransactionTest, CommitAndRollbackSendTheirStatementWithTheSessionsAuthOnly) {
  auto tx = conn->Begin();
  ASSERT_TRUE(tx.ok());
  EXPECT_FALSE((*tx)->Commit());
  EXPECT_FALSE((*tx)->Commit());  // sent again: the transaction keeps no state
  EXPECT_FALSE((*tx)->Rollback());

  auto execs = server.Requests<ExecRequest>("Exec");
  ASSERT_EQ(execs.size(), 3u);
  EXPECT_EQ(execs[0].statement(), "COMMIT");
  EXPECT_EQ(execs[1].statement(), "COMMIT");
  EXPECT_EQ(execs[2].statement(), "ROLLBACK");
  for (const ExecRequest& exec : execs) {
    EXPECT_TRUE(SameMessage(exec.auth(), server.IssuedAuth()));
  }
}

TEST_F(TransactionTest, CommitFailuresAreReturnedUnchangedAndNotLogged) {
  auto tx = conn->Begin();
  ASSERT_TRUE(tx.ok());
  server.FailExec(grpc::Status(grpc::StatusCode::ABORTED, "conflict"));
  ::testing::internal::CaptureStderr();
  // The failure queued above is used up by this COMMIT. The capture also spans the Close and the
  // Rollback, so none of the three may log.
  sql::Error failed = (*tx)->Commit();
  ASSERT_FALSE(conn->Close());
  sql::Error afterClose = (*tx)->Rollback();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(failed.message(), "rpc error: code = Aborted desc = conflict");
  EXPECT_EQ(afterClose, ErrInvalidConn);
  // The one Exec is the failed COMMIT. The Rollback after Close was refused with ErrInvalidConn
  // before anything was sent.
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Begin", "Exec", "Close"));
}

TEST_F(TransactionTest, TheCallersDeadlineReachesBegin) {
  // The held Begin gets no answer, so the 50 ms deadline is what ends the call.
  server.HoldBegin();
  auto [ctx, cancel] = sql::WithTimeout(sql::Context::Background(), std::chrono::milliseconds(50));
  auto tx = conn->BeginTx(ctx, {});
  cancel();
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error(), sql::ErrDeadlineExceeded);
}

TEST_F(TransactionTest, TheCallersCancellationReachesBegin) {
  server.HoldBegin();
  auto [ctx, cancel] = sql::WithCancel(sql::Context::Background());
  // The context is already cancelled when BeginTx gets it, so the result does not depend on
  // timing.
  cancel();
  auto tx = conn->BeginTx(ctx, {});
  ASSERT_FALSE(tx.ok());
  EXPECT_EQ(tx.error(), sql::ErrCanceled);
  // The connection itself is unharmed.
  EXPECT_TRUE(conn->Exec(sql::Context(), "SELECT 1", {}).ok());
}

}  // namespace
}  // namespace qob::testing
