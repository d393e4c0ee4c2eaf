// Sixteen threads share one sql::DB against qob-server for ten thousand statements and
// queries: every call succeeds, and every row that went in is counted back. Run in the
// thread sanitizer build as well, where it is the test that exercises the pool, the
// driver and the server under real contention.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sql/sql.h"
#include "tests/support/in_process_db.h"

namespace qob::testing {
namespace {

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 625;  // 10,000 in all

// What one thread did, to be compared with what the server holds at the end.
struct Tally {
  int64_t inserted = 0;
  int64_t hits = 0;
  std::vector<std::string> errors;
};

class SharedDBLoad : public InProcessDBTest {
 protected:
  void TearDown() override {
    if (db_) {
      EXPECT_FALSE(db_->Close());
    }
  }

  // One thread's share: inserts of its own rows, point and count queries that must see
  // them, updates, and transactions that commit or roll back.
  void Work(int thread, Tally& tally) {
    sql::DB& db = *db_;
    auto failed = [&](std::string_view what, const sql::Error& error) {
      tally.errors.push_back(std::string(what) + ": " + error.message());
    };
    for (int call = 0; call < kCallsPerThread; ++call) {
      switch (call % 8) {
        case 0:
        case 1:
        case 2: {
          auto result = db.Exec("INSERT INTO items (thread, seq, name) VALUES (?, ?, ?)",
                                {thread, tally.inserted, "item " + std::to_string(tally.inserted)});
          if (!result.ok())
            failed("insert", result.error());
          else
            ++tally.inserted;
          break;
        }
        case 3: {
          // This thread's own inserts are all committed, so all of them are seen.
          int64_t seen = -1;
          if (sql::Error error =
                  db.QueryRow("SELECT count(*) FROM items WHERE thread = ?", {thread}).Scan(seen))
            failed("count", error);
          else if (seen != tally.inserted)
            tally.errors.push_back("count: saw " + std::to_string(seen) + " of " +
                                   std::to_string(tally.inserted));
          break;
        }
        case 4: {
          const int64_t seq = tally.inserted > 0 ? call % tally.inserted : 0;
          auto rows =
              db.Query("SELECT seq, name FROM items WHERE thread = ? AND seq = ?", {thread, seq});
          if (!rows.ok()) {
            failed("select", rows.error());
            break;
          }
          int found = 0;
          std::optional<int64_t> gotSeq;
          std::optional<std::string> name;
          while (rows->Next()) {
            ++found;
            if (sql::Error error = rows->Scan(gotSeq, name)) failed("scan", error);
          }
          if (sql::Error error = rows->Err()) failed("rows", error);
          if (found != 1 || gotSeq != seq || name != "item " + std::to_string(seq))
            tally.errors.push_back("select: row " + std::to_string(seq) + " came back as " +
                                   std::to_string(found) + " rows, " + name.value_or("NULL"));
          break;
        }
        case 5:
        case 6: {
          const int64_t seq = tally.inserted > 0 ? call % tally.inserted : 0;
          auto result = db.Exec("UPDATE items SET hits = hits + 1 WHERE thread = ? AND seq = ?",
                                {thread, seq});
          if (!result.ok()) {
            failed("update", result.error());
          } else if (auto affected = result->RowsAffected(); !affected.ok() || *affected != 1) {
            tally.errors.push_back("update: affected " + (affected.ok()
                                                              ? std::to_string(*affected)
                                                              : affected.error().message()));
          } else {
            ++tally.hits;
          }
          break;
        }
        case 7: {
          // Two inserts in a transaction; every other one is rolled back.
          const bool commit = call % 16 == 7;
          auto tx = db.Begin();
          if (!tx.ok()) {
            failed("begin", tx.error());
            break;
          }
          for (int k = 0; k < 2; ++k) {
            const int64_t seq = tally.inserted + k;
            if (auto r = tx->Exec("INSERT INTO items (thread, seq, name) VALUES (?, ?, ?)",
                                  {thread, seq, "item " + std::to_string(seq)});
                !r.ok())
              failed("insert in transaction", r.error());
          }
          if (sql::Error error = commit ? tx->Commit() : tx->Rollback())
            failed("end", error);
          else if (commit)
            tally.inserted += 2;
          break;
        }
      }
    }
  }
};

TEST_F(SharedDBLoad, SixteenThreadsLoseNothing) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE items (thread INTEGER, seq INTEGER, name TEXT, "
                        "hits INTEGER DEFAULT 0)")
                  .ok());
  std::vector<Tally> tallies(kThreads);
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([this, t, &tallies] { Work(t, tallies[t]); });
  }

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    const Tally& tally = tallies[t];
    EXPECT_TRUE(tally.errors.empty())
        << tally.errors.size() << " failures, the first: " << tally.errors.front();
    int64_t rows = -1, distinct = -1, hits = -1;
    sql::Error error = db_->QueryRow(
                              "SELECT count(*), count(DISTINCT seq), total(hits) FROM items "
                              "WHERE thread = ?",
                              {t})
                           .Scan(rows, distinct, hits);
    ASSERT_FALSE(error) << error;
    EXPECT_EQ(rows, tally.inserted);
    EXPECT_EQ(distinct, tally.inserted);
    EXPECT_EQ(hits, tally.hits);
  }
  // Connections went back to the pool: none is held by a forgotten row set or
  // transaction.
  EXPECT_EQ(db_->Stats().inUse, 0);
}

}  // namespace
}  // namespace qob::testing
