// Giving up on a statement that qob-server is still running: the call ends when its
// caller says, and the session is free for the next statement.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sql/sql.h"
#include "tests/support/in_process_db.h"

namespace qob::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr auto kEnded = std::chrono::seconds(10);
constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";

class ServerCancel : public InProcessDBTest {
 protected:
  void SetUp() override {
    InProcessDBTest::SetUp();
    db_->SetMaxOpenConns(1);  // the next statement must use the same session
  }

  // The session answers promptly again.
  void ExpectUsable() {
    auto [ctx, cancel] = sql::WithTimeout(sql::Context(), kEnded);
    std::optional<int64_t> one;
    EXPECT_FALSE(db_->QueryRow(ctx, "SELECT 1").Scan(one));
    EXPECT_EQ(one, 1);
    cancel();
  }
};

// Disabled until qob-server stops a statement whose call was cancelled: until then the
// endless Exec keeps running, and the server's shutdown waits for it for ever.
TEST_F(ServerCancel, ADeadlineEndsAStatementThatNeverEnds) {
  for (const bool query : {true, false}) {
    SCOPED_TRACE(query ? "Query" : "Exec");
    auto [ctx, cancel] = sql::WithTimeout(sql::Context(), milliseconds(500));
    const std::string statement = std::string(kEndless) + "SELECT count(*) FROM c";
    const auto start = Clock::now();
    const sql::Error err =
        query ? db_->Query(ctx, statement).error() : db_->Exec(ctx, statement).error();
    EXPECT_EQ(err, sql::ErrDeadlineExceeded);
    EXPECT_LT(Clock::now() - start, kEnded);
    cancel();
    ExpectUsable();
  }
}

TEST_F(ServerCancel, CancellingWhileRowsAreReadStopsTheQuery) {
  auto [ctx, cancel] = sql::WithCancel(sql::Context());
  auto rows = db_->Query(ctx, std::string(kEndless) + "SELECT x FROM c");
  ASSERT_TRUE(rows.ok()) << rows.error();
  int read = 0;
  while (rows->Next() && ++read < 1000) {
  }
  ASSERT_EQ(read, 1000);
  cancel();
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(rows->Err(), sql::ErrCanceled);
  EXPECT_FALSE(rows->Close());
  ExpectUsable();
}

}  // namespace
}  // namespace qob::testing
