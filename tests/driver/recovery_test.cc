// A session the server no longer knows: statements outside a transaction run on a fresh
// login in the database the session was in; a transaction fails clearly.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/errors.h"
#include "sql/sql.h"
#include "tests/support/account.h"
#include "tests/support/fake_server.h"
#include "tests/support/in_process_db.h"
#include "tests/support/matchers.h"
#include "tests/support/server_process.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using namespace odbc::v1;

const grpc::Status kNoSuchSession(grpc::StatusCode::UNAUTHENTICATED, "no such session");

sql::DB OpenOne(const std::string& dsn) {
  auto db = sql::DB::Open("qob", dsn);
  EXPECT_TRUE(db.ok()) << db.error();
  db->SetMaxOpenConns(1);
  return std::move(*db);
}

TEST(Recovery, ALostSessionLogsInAgainToItsDatabaseAndRunsTheStatement) {
  FakeServer server;
  sql::DB db = OpenOne("u:pw@tcp(" + server.Address() + ")/db");
  ASSERT_TRUE(db.Exec("USE `shop`;").ok());
  server.FailExec(kNoSuchSession);
  ASSERT_TRUE(db.Exec("DELETE FROM t").ok());
  server.FailQuery(kNoSuchSession);
  auto rows = db.Query("SELECT a FROM t");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_FALSE(rows->Close());

  EXPECT_THAT(server.Calls(),
              ElementsAre("InitializeConnection", "Exec", "Exec", "InitializeConnection", "Exec",
                          "Query", "InitializeConnection", "Query"));
  auto logins = server.Requests<InitializationRequest>("InitializeConnection");
  EXPECT_EQ(logins[0].db_name(), "db");
  EXPECT_EQ(logins[1].db_name(), "shop");
  EXPECT_EQ(logins[2].db_name(), "shop");
}

TEST(Recovery, ALostSessionFailsItsTransactionClearlyAndTheNextStatementRecovers) {
  FakeServer server;
  sql::DB db = OpenOne("u:pw@tcp(" + server.Address() + ")/db");
  auto tx = db.Begin();
  ASSERT_TRUE(tx.ok()) << tx.error();
  server.FailExec(kNoSuchSession);
  server.FailExec(kNoSuchSession);
  EXPECT_EQ(tx->Exec("INSERT INTO t VALUES (1)").error(), ErrSessionLost);
  EXPECT_EQ(tx->Commit(), ErrSessionLost);
  server.FailExec(kNoSuchSession);
  ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (1)").ok());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Begin", "Exec", "Exec", "Exec",
                                          "InitializeConnection", "Exec"));
}

// A transaction begun, marked or ended by a statement counts as Begin, Commit and Rollback
// do: a lost session inside it gives ErrSessionLost until a statement ends it, and only
// then does the connection log in again.
TEST(Recovery, StatementsThatBeginOrEndATransactionAreKnownAsSuch) {
  struct Case {
    const char* begins;
    const char* inside;  // leaves the transaction open
    const char* ends;
  };
  // clang-format off
  const Case cases[] = {
      {"BEGIN", "SAVEPOINT a", "COMMIT"},
      {"  begin transaction;", "ROLLBACK TO a", "ROLLBACK"},
      {"/* why */ START TRANSACTION", "RELEASE SAVEPOINT a", "end"},
      {"-- a note\nSAVEPOINT a", "rollback transaction to savepoint a", "rollback;"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.begins);
    FakeServer server;
    sql::DB db = OpenOne("u:pw@tcp(" + server.Address() + ")/db");
    ASSERT_TRUE(db.Exec(c.begins).ok());
    ASSERT_TRUE(db.Exec(c.inside).ok());
    server.FailExec(kNoSuchSession);
    server.FailExec(kNoSuchSession);
    server.FailExec(kNoSuchSession);
    EXPECT_EQ(db.Exec("INSERT INTO t VALUES (1)").error(), ErrSessionLost);
    EXPECT_EQ(db.Exec(c.inside).error(), ErrSessionLost);
    EXPECT_EQ(db.Exec(c.ends).error(), ErrSessionLost);
    server.FailExec(kNoSuchSession);
    ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (2)").ok());
    EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Exec", "Exec", "Exec", "Exec",
                                            "Exec", "Exec", "InitializeConnection", "Exec"));
  }
}

// A caller retrying Begin through an outage is told every time; the log hears of it once.
TEST(Recovery, AFailingBeginIsLoggedOnceUntilOneSucceeds) {
  FakeServer server;
  sql::DB db = OpenOne("u:pw@tcp(" + server.Address() + ")/db");
  const grpc::Status down(grpc::StatusCode::UNAVAILABLE, "down");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    server.FailBegin(down);
    EXPECT_EQ(db.Begin().error().message(), "rpc error: code = Unavailable desc = down");
  }
  auto tx = db.Begin();
  ASSERT_TRUE(tx.ok()) << tx.error();
  ASSERT_FALSE(tx->Rollback());
  server.FailBegin(down);
  EXPECT_FALSE(db.Begin().ok());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log,
              MatchesRegex("(\\[qob\\] [^\n]*: rpc error: code = Unavailable desc = down\n){2}"));
}

// The server may have run a Begin its caller gave up waiting for: the session must not go
// on in a transaction nobody ends.
TEST(Recovery, ABeginCutOffByItsCallerIsRolledBack) {
  FakeServer server;
  sql::DB db = OpenOne("u:pw@tcp(" + server.Address() + ")/db");
  server.HoldBegin();
  auto [ctx, cancel] = sql::WithTimeout(sql::Context::Background(), std::chrono::milliseconds(50));
  EXPECT_EQ(db.BeginTx(ctx).error(), sql::ErrDeadlineExceeded);
  cancel();
  auto execs = server.Requests<ExecRequest>("Exec");
  ASSERT_EQ(execs.size(), 1u);
  EXPECT_EQ(execs[0].statement(), "ROLLBACK");
  ASSERT_TRUE(db.Exec("DELETE FROM t").ok()) << "the connection goes on once rolled back";
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Begin", "Exec", "Exec"));
}

// qob-server restarted under a live DB: its sessions are gone, its data is not.
class ServerRestart : public InProcessServerTest {
 protected:
  void Restart() {
    server::ServerConfig config = InProcessConfig(dir_.path());
    config.listen = server_->Address();
    server_.reset();
    server_ = StartInProcess(std::move(config));
    ASSERT_NE(server_, nullptr);
  }
};

TEST_F(ServerRestart, TheNextStatementSucceedsInTheDatabaseItWasIn) {
  sql::DB db = OpenOne(DsnFor(*server_));
  ASSERT_TRUE(db.Exec("CREATE DATABASE shop").ok());
  ASSERT_TRUE(db.Exec("USE shop").ok());
  ASSERT_TRUE(db.Exec("CREATE TABLE t (a INTEGER)").ok());
  auto tx = db.Begin();
  ASSERT_TRUE(tx.ok()) << tx.error();
  ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES (1)").ok());

  Restart();
  EXPECT_EQ(tx->Exec("INSERT INTO t VALUES (2)").error(), ErrSessionLost);
  EXPECT_EQ(tx->Rollback(), ErrSessionLost);

  ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (3)").ok());
  std::optional<int64_t> sum;
  ASSERT_FALSE(db.QueryRow("SELECT sum(a) FROM t").Scan(sum));
  EXPECT_EQ(sum, 3) << "the table of the database chosen by USE, without the lost transaction";
  ASSERT_FALSE(db.Close());
}

// qob-server killed and started again on its port, as a crash and a restart would.
class KilledServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ServerProcess::Start(dir_.path());
    ASSERT_NE(server_, nullptr);
  }
  std::string Dsn() const { return AccountDsn(server_->port()); }
  void KillAndRestart() {
    const int port = server_->port();
    server_->Kill();
    server_ = ServerProcess::Start(dir_.path(), port);
    ASSERT_NE(server_, nullptr);
  }

  ScratchDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(KilledServer, TheFirstCallOnAnIdleConnectionWorksOnceTheServerListens) {
  sql::DB db = OpenOne(Dsn());
  ASSERT_TRUE(db.Exec("CREATE TABLE t (a INTEGER)").ok());
  for (int restart = 1; restart <= 5; ++restart) {
    SCOPED_TRACE(restart);
    ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (1)").ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // idle, as between statements
    KillAndRestart();
    auto inserted = db.Exec("INSERT INTO t VALUES (2)");
    EXPECT_TRUE(inserted.ok()) << inserted.error();
  }
  std::optional<int64_t> count;
  ASSERT_FALSE(db.QueryRow("SELECT count(*) FROM t").Scan(count));
  EXPECT_EQ(count, 10);
  ASSERT_FALSE(db.Close());
}

}  // namespace
}  // namespace qob::testing
