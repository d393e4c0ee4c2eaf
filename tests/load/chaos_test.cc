// Chaos, seeded and bounded: callers that give up at random moments, and a server killed
// and restarted under writers. Whatever happens, no row reaches a query it was not read
// for, every acknowledged INSERT is there exactly once, nothing is there twice, and a
// transaction is all or nothing. QOB_CHAOS_SEED replays a run; each test prints its seed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "sql/sql.h"
#include "tests/support/account.h"
#include "tests/support/in_process_db.h"
#include "tests/support/programs.h"
#include "tests/support/server_process.h"

namespace qob::testing {
namespace {

using Clock = std::chrono::steady_clock;

uint32_t Seed() {
  const char* given = std::getenv("QOB_CHAOS_SEED");
  const uint32_t seed = given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                                         : std::random_device()();
  std::cerr << "QOB_CHAOS_SEED=" << seed << "\n";
  return seed;
}

// What the callers sent: tags acknowledged, tags whose fate the caller cannot know, and
// the tag pairs written in one transaction.
struct Ledger {
  std::mutex mutex;
  std::set<std::string> acknowledged, unknown;
  std::vector<std::pair<std::string, std::string>> transactions;
  std::vector<std::string> crossed;  // rows a query got that were not its own

  void Note(const std::vector<std::string>& tags, bool ok) {
    std::lock_guard lock(mutex);
    (ok ? acknowledged : unknown).insert(tags.begin(), tags.end());
  }
};

// Reads every tag the table holds and checks the ledger against it.
void ExpectExactlyOnce(sql::DB& db, Ledger& ledger) {
  std::map<std::string, int64_t> held;
  auto rows = db.Query("SELECT tag, count(*) FROM tags GROUP BY tag");
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::string tag;
  int64_t count = 0;
  while (rows->Next()) {
    ASSERT_FALSE(rows->Scan(tag, count));
    held[tag] = count;
  }
  ASSERT_FALSE(rows->Err());
  for (const auto& [found, times] : held) {
    EXPECT_EQ(times, 1) << found << " is there " << times << " times";
    EXPECT_TRUE(ledger.acknowledged.contains(found) || ledger.unknown.contains(found))
        << found << " was never sent";
  }
  for (const std::string& acknowledged : ledger.acknowledged)
    EXPECT_TRUE(held.contains(acknowledged)) << acknowledged << " was acknowledged and is lost";
  for (const auto& [first, second] : ledger.transactions)
    EXPECT_EQ(held.contains(first), held.contains(second))
        << "half a transaction: " << first << ", " << second;
  EXPECT_TRUE(ledger.crossed.empty())
      << ledger.crossed.size()
      << " rows reached another query, the first: " << ledger.crossed.front();
  std::cerr << ledger.acknowledged.size() << " acknowledged, " << ledger.unknown.size()
            << " given up, " << held.size() << " held\n";
}

// Commits when both statements went through, otherwise rolls back (what that gives does
// not matter: the transaction is over either way); whether it committed.
bool CommitIf(bool both, sql::Tx& tx) {
  if (both) return !tx.Commit();
  (void)tx.Rollback();
  return false;
}

std::string InsertOf(const std::string& tag) { return "INSERT INTO tags VALUES ('" + tag + "')"; }

// ---- Callers that give up ---------------------------------------------------------------

class CancelStorm : public InProcessDBTest {};

// A context given up after 0-20 ms, by cancelling or by its deadline.
struct GiveUp {
  GiveUp(std::mt19937& random) {
    const auto after = std::chrono::microseconds(random() % 20000);
    if (random() % 2 == 0) {
      std::tie(ctx, cancel) = sql::WithTimeout(sql::Context::Background(), after);
    } else {
      std::tie(ctx, cancel) = sql::WithCancel(sql::Context::Background());
      canceller = std::jthread([after, cancel = cancel] {
        std::this_thread::sleep_for(after);
        cancel();
      });
    }
  }
  sql::Context ctx;
  sql::Context::CancelFunc cancel;
  std::jthread canceller;
};

TEST_F(CancelStorm, NoResultCrossesAndEveryAcknowledgedInsertIsThereOnce) {
  MustExec("CREATE TABLE tags (tag TEXT)");
  db_->SetMaxOpenConns(6);
  const uint32_t seed = Seed();
  constexpr int kThreads = 8;
  constexpr int kRounds = 60;
  Ledger ledger;
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(seed + t);
        for (int round = 0; round < kRounds; ++round) {
          const std::string tag = std::to_string(t) + "-" + std::to_string(round);
          GiveUp giveUp(random);
          switch (random() % 3) {
            case 0: {
              auto rows = db_->Query(giveUp.ctx,
                                     "SELECT '" + tag +
                                         "', x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                         "SELECT x + 1 FROM c WHERE x < 2000) SELECT x FROM c)");
              if (!rows.ok()) break;
              std::string seen;
              int64_t x = 0, expected = 1;
              while (rows->Next()) {
                if (rows->Scan(seen, x) || seen != tag || x != expected++) {
                  std::lock_guard lock(ledger.mutex);
                  ledger.crossed.push_back(absl::StrCat(seen, " ", x, " for ", tag));
                  break;
                }
              }
              (void)rows->Close();
              break;
            }
            case 1: {
              const std::string insert = "i" + tag;
              ledger.Note({insert}, db_->Exec(giveUp.ctx, InsertOf(insert)).ok());
              break;
            }
            default: {
              const std::string first = "x" + tag + "a", second = "x" + tag + "b";
              {
                std::lock_guard lock(ledger.mutex);
                ledger.transactions.emplace_back(first, second);
              }
              auto tx = db_->BeginTx(giveUp.ctx);
              if (!tx.ok()) {
                ledger.Note({first, second}, false);
                break;
              }
              const bool both = tx->Exec(giveUp.ctx, InsertOf(first)).ok() &&
                                tx->Exec(giveUp.ctx, InsertOf(second)).ok();
              // A transaction cut short is rolled back; whatever its statements did goes
              // with it, also what a cancelled one might still run.
              const bool committed = CommitIf(both, *tx);
              ledger.Note({first, second}, committed);
              break;
            }
          }
        }
      });
    }
  }
  ExpectExactlyOnce(*db_, ledger);
}

// ---- A server killed under writers ------------------------------------------------------

TEST(KilledUnderWriters, NothingTwiceNothingLostNoHalfTransactions) {
  const uint32_t seed = Seed();
  ScratchDir dir;
  auto server = ServerProcess::Start(dir.path());
  ASSERT_NE(server, nullptr);
  const int port = server->port();
  auto opened = sql::DB::Open("qob", AccountDsn(port));
  ASSERT_TRUE(opened.ok()) << opened.error();
  sql::DB& db = *opened;
  ASSERT_TRUE(db.Exec("CREATE TABLE tags (tag TEXT)").ok());

  constexpr int kWriters = 4;
  constexpr int kRestarts = 6;
  Ledger ledger;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> lastSuccess{0};  // steady clock, nanoseconds
  auto succeeded = [&] { lastSuccess = Clock::now().time_since_epoch().count(); };
  std::vector<std::jthread> writers;
  writers.reserve(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; !stop; ++n) {
        const std::string tag = std::to_string(w) + "-" + std::to_string(n);
        if (n % 2 == 0) {
          const bool ok = db.Exec(InsertOf("a" + tag)).ok();
          ledger.Note({"a" + tag}, ok);
          if (ok)
            succeeded();
          else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // down: no spinning
          continue;
        }
        const std::string first = "t" + tag + "a", second = "t" + tag + "b";
        {
          std::lock_guard lock(ledger.mutex);
          ledger.transactions.emplace_back(first, second);
        }
        auto tx = db.Begin();
        if (!tx.ok()) {
          ledger.Note({first, second}, false);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // down: no spinning
          continue;
        }
        const bool both = tx->Exec(InsertOf(first)).ok() && tx->Exec(InsertOf(second)).ok();
        const bool committed = CommitIf(both, *tx);
        ledger.Note({first, second}, committed);
        if (committed) succeeded();
      }
    });
  }

  std::mt19937 random(seed);
  Clock::duration slowest{};
  for (int restart = 0; restart < kRestarts; ++restart) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 400));
    server->Kill();
    // The last outage is long enough for the reconnect back-off to reach its longest.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(restart == kRestarts - 1 ? 3000 : random() % 300));
    server = ServerProcess::Start(dir.path(), port);
    ASSERT_NE(server, nullptr);
    const auto listening = Clock::now();
    ASSERT_TRUE(Eventually([&] {
      return lastSuccess.load() > listening.time_since_epoch().count();
    })) << "no call succeeded after restart "
        << restart;
    slowest = std::max(slowest, Clock::duration(lastSuccess.load()) - listening.time_since_epoch());
  }
  stop = true;
  writers.clear();
  const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
  std::cerr << "the first success came at most " << slowestMs
            << " ms after the server listened again\n";
  // Generous: reconnecting is retried about every second, where the old back-off had a
  // restarted server wait for many seconds.
  EXPECT_LT(slowestMs, 10000);
  ExpectExactlyOnce(db, ledger);
  (void)db.Close();
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

}  // namespace
}  // namespace qob::testing
