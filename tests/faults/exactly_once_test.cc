// Races between a call and what stops it, each made certain by holding a call back inside
// qob-server: a statement runs once, in the transaction it was sent in, or not at all, and
// a login whose caller has gone leaves nothing behind.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "protocol/call_order.h"
#include "protocol/channel.h"
#include "server/session.h"
#include "sql/sql.h"
#include "tests/support/in_process_db.h"
#include "tests/support/programs.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using grpc::StatusCode;
using server::TestHooks;

// Runs until something stops it, within a single step.
constexpr char kRunaway[] =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// Long enough for any of these races to settle on a loaded machine; a call that does not
// end within it never would.
constexpr std::chrono::seconds kBound(30);

// Where a call held back by a hook waits, and what the test waits for: hooks are plain
// functions, so the state is the test program's.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::string held;  // the statement to hold back
  bool reached = false, open = false, done = false;

  void Reset(std::string statement) {
    std::lock_guard lock(mutex);
    held = std::move(statement);
    reached = open = done = false;
  }
  template <class Predicate>
  bool Await(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kBound, predicate);
  }
  void Set(bool Gate::*flag) {
    std::lock_guard lock(mutex);
    this->*flag = true;
    changed.notify_all();
  }
};
Gate gate;

void HoldBeforeSessionWait(std::string_view statement) {
  if (statement != gate.held) return;
  gate.Set(&Gate::reached);
  (void)gate.Await([] { return gate.open; });
}

void NoteExecDone(std::string_view statement) {
  if (statement == gate.held) gate.Set(&Gate::done);
}

class ExactlyOnce : public InProcessDBTest {
 protected:
  void SetUp() override {
    InProcessDBTest::SetUp();
    db_->SetMaxOpenConns(1);
    MustExec("CREATE TABLE t (a INTEGER)");
  }
  void TearDown() override {
    TestHooks::beforeSessionWait = nullptr;
    TestHooks::execDone = nullptr;
    TestHooks::loginOpened = nullptr;
    TestHooks::loginDone = nullptr;
  }
  // Through a session of its own, which the table under test cannot affect.
  static std::optional<int64_t> Count(sql::DB& db, const std::string& where = "") {
    std::optional<int64_t> count;
    EXPECT_FALSE(db.QueryRow("SELECT count(*) FROM t" + where).Scan(count));
    return count;
  }
};

// The cancelled INSERT's handler takes the session only after the ROLLBACK and the next
// BEGIN: run then, it would be committed with the next transaction.
TEST_F(ExactlyOnce, ACancelledStatementNeverRunsInTheNextTransaction) {
  gate.Reset("INSERT INTO t VALUES (1)");
  TestHooks::beforeSessionWait = HoldBeforeSessionWait;
  TestHooks::execDone = NoteExecDone;

  auto first = db_->Begin();
  ASSERT_TRUE(first.ok()) << first.error();
  auto [ctx, cancel] = sql::WithCancel(sql::Context::Background());
  auto cancelled =
      std::async(std::launch::async, [&, ctx = ctx] { return first->Exec(ctx, gate.held); });
  ASSERT_TRUE(gate.Await([] { return gate.reached; }));
  cancel();
  ASSERT_EQ(cancelled.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(cancelled.get().error(), sql::ErrCanceled);
  ASSERT_FALSE(first->Rollback());

  auto next = db_->Begin();
  ASSERT_TRUE(next.ok()) << next.error();
  ASSERT_TRUE(next->Exec("INSERT INTO t VALUES (2)").ok());
  gate.Set(&Gate::open);
  ASSERT_TRUE(gate.Await([] { return gate.done; })) << "the held call never ended";
  ASSERT_FALSE(next->Commit());

  EXPECT_EQ(Count(*db_), 1);
  EXPECT_EQ(Count(*db_, " WHERE a = 1"), 0) << "the cancelled INSERT ran after all";
}

// A call its client gave up may reach the session after the client's next call, before
// the server has seen the cancel at all: the order the client numbered them in decides.
TEST_F(ExactlyOnce, ACallOvertakenByALaterOneOfItsSessionNeverRuns) {
  Client client(address());
  ASSERT_TRUE(client.Begin(false).ok());
  grpc::ClientContext later, overtaken;
  protocol::SetCallOrder(later, 2);
  protocol::SetCallOrder(overtaken, 1);
  ASSERT_TRUE(client.Exec(later, "ROLLBACK").ok());
  EXPECT_EQ(client.Exec(overtaken, "INSERT INTO t VALUES (1)").error_code(), StatusCode::CANCELLED);
  // Unnumbered calls run as they come.
  client.MustExec("INSERT INTO t VALUES (2)");
  EXPECT_EQ(Count(*db_, " WHERE a = 1"), 0) << "the overtaken INSERT ran";
  EXPECT_EQ(Count(*db_), 1);
}

// The INSERT has committed when the session is stopped in the SELECT after it: the call
// must not pass for one that never ran, or the driver would log in again and send it twice.
TEST_F(ExactlyOnce, AStatementCutOffByItsSessionsEndIsNotSentAgain) {
  for (const bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shutdown" : "eviction");
    server::ServerConfig config = InProcessConfig(dir_.path() / (shutdown ? "down" : "evict"),
                                                  {.maxSessions = 8, .maxSessionsPerClient = 2});
    auto server = StartInProcess(config);
    ASSERT_NE(server, nullptr);
    auto runner = sql::DB::Open("qob", DsnFor(*server));
    ASSERT_TRUE(runner.ok()) << runner.error();
    runner->SetMaxOpenConns(1);
    ASSERT_TRUE(runner->Exec("CREATE TABLE t (a INTEGER)").ok());

    auto [ctx, cancel] = sql::WithTimeout(sql::Context::Background(), kBound);
    auto running = std::async(std::launch::async, [&, ctx = ctx] {
      return runner->Exec(ctx, std::string("INSERT INTO t VALUES (1); ") + kRunaway);
    });
    Client observer(server->Address());
    ASSERT_TRUE(Eventually([&] { return observer.Query("SELECT a FROM t").rows().size() == 1; }))
        << "the INSERT never ran";
    std::optional<Client> third;
    if (shutdown) {
      server->Shutdown();
    } else {
      third.emplace(server->Address());  // beyond the client's share: the runner is its idlest
    }
    ASSERT_EQ(running.wait_for(kBound), std::future_status::ready);
    const sql::Result<sql::ExecResult> outcome = running.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message(),
              shutdown ? "rpc error: code = Unavailable desc = server shutting down"
                       : "rpc error: code = Aborted desc = session closed while the statement ran");
    cancel();
    (void)runner->Close();
    if (shutdown) {
      config.listen = "127.0.0.1:0";
      server = StartInProcess(config);
      ASSERT_NE(server, nullptr);
    }
    auto check = sql::DB::Open("qob", DsnFor(*server));
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(Count(*check), 1) << "the statement ran twice";
    (void)check->Close();
  }
}

// Rows still streaming when the server stops end with its reason, not as if the reader
// had cancelled them.
TEST_F(ExactlyOnce, AQueryCutOffByShutdownSaysSo) {
  auto rows = db_->Query(
      "SELECT x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
      "SELECT x FROM c)");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_TRUE(rows->Next());
  auto stopped = std::async(std::launch::async, [&] { server_->Shutdown(); });
  while (rows->Next()) {
  }
  EXPECT_EQ(rows->Err().message(), "rpc error: code = Unavailable desc = server shutting down");
  (void)rows->Close();
  ASSERT_EQ(stopped.wait_for(kBound), std::future_status::ready);
  db_.reset();
}

void NoteLoginDone() { gate.Set(&Gate::done); }

void AwaitCallerGone(const grpc::ServerContext& call) {
  gate.Set(&Gate::reached);
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!call.IsCancelled() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A client's share is two sessions here: logins that left theirs behind would push the
// live one out.
TEST_F(ExactlyOnce, ALoginWhoseCallerHasGoneLeavesNoSession) {
  auto server = StartInProcess(InProcessConfig(dir_.path() / "share", {.maxSessionsPerClient = 2}));
  ASSERT_NE(server, nullptr);
  Client live(server->Address());
  live.MustExec("SELECT 1");
  TestHooks::loginOpened = AwaitCallerGone;
  TestHooks::loginDone = NoteLoginDone;
  for (int i = 0; i < 3; ++i) {
    gate.Reset("");
    auto stub = odbc::v1::QOBService::NewStub(protocol::OpenChannel(server->Address()));
    grpc::ClientContext context;
    odbc::v1::InitializationRequest request;
    request.set_username(kUser);
    request.set_password(kPassword);
    request.set_db_name("master");
    odbc::v1::authPacket reply;
    auto login = std::async(std::launch::async,
                            [&] { return stub->InitializeConnection(&context, request, &reply); });
    ASSERT_TRUE(gate.Await([] { return gate.reached; }));
    context.TryCancel();
    EXPECT_EQ(login.get().error_code(), StatusCode::CANCELLED);
    // The next login must not meet this one's session on its way out.
    ASSERT_TRUE(gate.Await([] { return gate.done; }));
  }
  TestHooks::loginOpened = nullptr;
  EXPECT_TRUE(live.Exec("SELECT 1").ok()) << "a cancelled login pushed a live session out";
}

TEST_F(ExactlyOnce, ASessionUnusedSinceItsLoginExpiresSoon) {
  auto server = StartInProcess(
      InProcessConfig(dir_.path() / "unused", {.unusedSessionTimeout = absl::Milliseconds(200)}));
  ASSERT_NE(server, nullptr);
  Client unused(server->Address());
  Client used(server->Address());
  used.MustExec("SELECT 1");
  // Ten times the limit and more than enough for the reaper to come by.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(unused.Exec("SELECT 1").error_code(), StatusCode::UNAUTHENTICATED);
  EXPECT_TRUE(used.Exec("SELECT 1").ok()) << "a session in use is held to the longer limits";
}

}  // namespace
}  // namespace qob::testing
