// The caller's context, and the DSN's timeouts, end a call that waits on the server.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/sql.h"
#include "tests/support/fake_server.h"
#include "tests/support/ports.h"

namespace qob::testing {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;
using namespace odbc::v1;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What "it ended, it did not hang" means here: far beyond every bound the tests set.
constexpr auto kEnded = std::chrono::seconds(10);

// Each row is one column of eight little-endian bytes, the form the INT64 decoding expects.
Batch Ints(std::initializer_list<int64_t> values) {
  Batch batch;
  batch.Columns({{"a", INT64}});
  for (int64_t v : values) batch.Row({LittleEndian<int64_t>(v)});
  return batch;
}

// Opening is expected to succeed even for a peer that never answers; the connection error then
// shows up in the first statement.
sql::DB Open(const std::string& address, const std::string& params = "") {
  auto db = sql::DB::Open("qob", "u:pw@tcp(" + address + ")/db" + params);
  EXPECT_TRUE(db.ok()) << db.error();
  db->SetMaxOpenConns(1);  // every statement on the one session
  return std::move(*db);
}

// Reads until the rows end; gives how many there were and why they ended.
std::pair<int, sql::Error> Drain(sql::Rows& rows) {
  int n = 0;
  while (rows.Next()) ++n;
  return {n, rows.Err()};
}

TEST(Deadlines, CancellingWhileRowsAreReadEndsTheStreamAndKeepsTheSession) {
  FakeServer server;
  sql::DB db = Open(server.Address());
  // The server sends the two rows and then leaves the stream open, so without the cancel the
  // reading would wait.
  server.AnswerQueryAndHold({Ints({1, 2})});
  auto [ctx, cancel] = sql::WithCancel(sql::Context());
  auto rows = db.Query(ctx, "SELECT a FROM t");
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The copy in the capture is needed because before C++20 a lambda cannot capture a structured
  // binding directly.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(milliseconds(200));
    cancel();
  });
  const auto start = Clock::now();
  auto [n, err] = Drain(*rows);
  // Joined before any check that could leave the test, as destroying a thread that was not joined
  // ends the program.
  canceller.join();
  // Rows that arrived before the cancel are still handed out; the error comes after them.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(err, sql::ErrCanceled);
  EXPECT_LT(Clock::now() - start, kEnded);
  ASSERT_TRUE(db.Exec("DELETE FROM t").ok());
  EXPECT_THAT(server.Calls(), Contains("CloseQuery"));
}

TEST(Deadlines, ADeadlineEndsAQueryOfTheDBAndOfATransaction) {
  FakeServer server;
  sql::DB db = Open(server.Address());
  // Both rounds use the one connection, so the second also shows that the first left it usable.
  for (bool inTx : {false, true}) {
    SCOPED_TRACE(inTx ? "transaction" : "DB");
    server.AnswerQueryAndHold({Ints({1})});
    auto [ctx, cancel] = sql::WithTimeout(sql::Context(), milliseconds(300));
    std::optional<sql::Tx> tx;
    if (inTx) {
      auto begun = db.Begin();
      ASSERT_TRUE(begun.ok()) << begun.error();
      tx.emplace(std::move(*begun));
    }
    const auto start = Clock::now();
    auto rows = inTx ? tx->Query(ctx, "SELECT a FROM t") : db.Query(ctx, "SELECT a FROM t");
    ASSERT_TRUE(rows.ok()) << rows.error();
    auto [n, err] = Drain(*rows);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(err, sql::ErrDeadlineExceeded);
    EXPECT_LT(Clock::now() - start, kEnded);
    // The transaction holds the only connection, so it has to be rolled back before the DB can run
    // anything else.
    if (tx) {
      EXPECT_FALSE(tx->Rollback());
    }
    cancel();
  }
  ASSERT_TRUE(db.Exec("DELETE FROM t").ok());
}

TEST(Deadlines, ReadTimeoutBoundsTheWaitForEachResponse) {
  FakeServer server;
  // No context with a deadline is passed here, so the DSN's timeout alone ends the wait. One row
  // arrives in time and the wait for the next response runs out.
  sql::DB db = Open(server.Address(), "?readTimeout=300ms");
  server.AnswerQueryAndHold({Ints({1})});
  auto rows = db.Query("SELECT a FROM t");
  ASSERT_TRUE(rows.ok()) << rows.error();
  auto [n, err] = Drain(*rows);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(err.message(),
            "rpc error: code = DeadlineExceeded desc = no response from server within readTimeout");
  ASSERT_TRUE(db.Exec("DELETE FROM t").ok()) << "the session must go on";
}

TEST(Deadlines, TimeoutBoundsConnectingToAPeerThatNeverAnswers) {
  BusyPort peer;  // accepts connections and never says a word
  sql::DB db = Open("127.0.0.1:" + std::to_string(peer.port()), "?timeout=500ms");
  const auto start = Clock::now();
  auto result = db.Exec("SELECT 1");
  ASSERT_FALSE(result.ok());
  // Only the status code is pinned; the text after it is left open.
  EXPECT_THAT(result.error().message(), StartsWith("rpc error: code = DeadlineExceeded"));
  EXPECT_LT(Clock::now() - start, kEnded);
}

}  // namespace
}  // namespace qob::testing
