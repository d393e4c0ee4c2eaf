// A server that freezes (SIGSTOP) while a call waits on it: keepalive pings find out, and
// the call ends with UNAVAILABLE instead of never.

#include <signal.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/sql.h"
#include "tests/support/account.h"
#include "tests/support/programs.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"

namespace qob::testing {
namespace {

using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

TEST(FrozenServer, AWaitingCallEndsThroughKeepalive) {
  ScratchDir dir;
  auto server = ServerProcess::Start(dir.path());
  ASSERT_NE(server, nullptr);
  auto db = sql::DB::Open("qob", AccountDsn(server->port()));
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(db->Exec("SELECT 1").ok());

  server->Signal(SIGSTOP);
  ASSERT_TRUE(Eventually([&] { return server->IsStopped(); }));
  const auto start = Clock::now();
  auto result = db->Exec("SELECT 2");
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
  server->Signal(SIGCONT);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message(), StartsWith("rpc error: code = Unavailable desc = "));
  // A generous bound on "it ended": pings every 30 s, each answered within 10 s.
  EXPECT_LT(took, std::chrono::seconds(90));
  std::cerr << "a frozen server was noticed after " << took.count() << " s\n";
  (void)db->Close();
  EXPECT_EQ(server->Stop(), 0);
}

// What follows a cancel (CloseQuery, so that the server drops the query) has a short bound
// of its own: a frozen server would otherwise keep the caller, and a shell's prompt,
// until keepalive gives the connection up.
TEST(FrozenServer, ACancelledCallReturnsAtOnce) {
  ScratchDir dir;
  auto server = ServerProcess::Start(dir.path());
  ASSERT_NE(server, nullptr);
  auto db = sql::DB::Open("qob", AccountDsn(server->port()));
  ASSERT_TRUE(db.ok()) << db.error();
  db->SetMaxOpenConns(1);
  ASSERT_TRUE(db->Exec("SELECT 1").ok());

  server->Signal(SIGSTOP);
  ASSERT_TRUE(Eventually([&] { return server->IsStopped(); }));
  for (const bool query : {true, false}) {
    auto [ctx, cancel] = sql::WithCancel(sql::Context::Background());
    std::thread canceller([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel();
    });
    const auto start = Clock::now();
    const sql::Error err =
        query ? db->Query(ctx, "SELECT 2").error() : db->Exec(ctx, "SELECT 2").error();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    canceller.join();
    EXPECT_EQ(err, sql::ErrCanceled);
    // Generous against the 250 ms the clean-up may take, far below keepalive's 40 s.
    EXPECT_LT(took, std::chrono::seconds(10)) << (query ? "query" : "statement");
    std::cerr << (query ? "a query" : "a statement") << " returned " << took.count()
              << " ms after it began, cancelled after 100 ms\n";
  }
  server->Signal(SIGCONT);
  EXPECT_TRUE(db->Exec("SELECT 3").ok());
  (void)db->Close();
  EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace qob::testing
