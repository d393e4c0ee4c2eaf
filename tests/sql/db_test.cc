// DB: the retry policy on bad connections, the skip fallback, the pool's reuse and limits,
// closing, and many threads sharing one DB.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/fake_driver.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;

// Each operation the retry policy covers, as one call that gives its error.
struct Operation {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. Each
  // lambda returns only the error, so the rows, transaction or statement it made is destroyed
  // before it returns, and the connection is back in the pool when the test reads the counters.
  sql::Error (*run)(sql::DB&);
  // A pointer to the backend's member that scripts failures for this operation. The tests apply it
  // to their own backend with `->*`, so one test body can make any of the five operations fail.
  ErrorScript FakeBackend::*errors;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name. Without it a
// failure would show the struct as raw bytes.
void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

// The call and the script in an entry must belong together: errors pushed onto another operation's
// script would not be met by this call, and the retry tests would see a plain success.
const Operation kOperations[] = {
    {"Exec", [](sql::DB& db) { return db.Exec("UPDATE t SET x = 1").error(); },
     &FakeBackend::execErrors},
    {"Query", [](sql::DB& db) { return db.Query("SELECT 1").error(); }, &FakeBackend::queryErrors},
    {"BeginTx", [](sql::DB& db) { return db.Begin().error(); }, &FakeBackend::beginErrors},
    {"Prepare", [](sql::DB& db) { return db.Prepare("SELECT ?").error(); },
     &FakeBackend::prepareErrors},
    {"Ping", [](sql::DB& db) { return db.Ping(); }, &FakeBackend::pingErrors},
};

class RetryTest : public ::testing::TestWithParam<Operation> {};

// The pool starts empty, so each attempt opens a connection of its own. With two bad connections
// the first and second are opened and discarded and the third succeeds: three opened, two closed.
// With four, only three attempts are made, the caller gets ErrBadConn and one scripted error stays
// unused.
TEST_P(RetryTest, BadConnectionIsRetriedTwiceThenOnceOnANewConnection) {
  struct Case {
    int badConns;
    bool succeeds;
    int opened;
    // Equals the number of failed attempts, at most three. Opened minus discarded is one after a
    // success, the connection kept for reuse, and zero after a failure.
    int discarded;
  };
  for (const Case c :
       {Case{1, true, 2, 1}, Case{2, true, 3, 2}, Case{3, false, 3, 3}, Case{4, false, 3, 3}}) {
    SCOPED_TRACE(c.badConns);
    // A new backend and pool for each case: the counters must start at zero, the pool must be
    // empty, and an error left over from one case must not reach the next.
    auto backend = std::make_shared<FakeBackend>();
    sql::DB db = OpenDB(backend);
    (backend.get()->*GetParam().errors).Push(sql::ErrBadConn, c.badConns);
    sql::Error err = GetParam().run(db);
    if (c.succeeds) {
      EXPECT_FALSE(err) << err;
    } else {
      EXPECT_EQ(err, sql::ErrBadConn);
    }
    EXPECT_EQ(backend->opened, c.opened);
    EXPECT_EQ(backend->closed, c.discarded);
  }
}

TEST_P(RetryTest, LastAttemptTakesANewConnectionThoughIdleOnesRemain) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  // The default keeps only two idle connections, which would close one of the three made by the
  // next line. Those three rows are open at the same time, so they cannot share a connection.
  db.SetMaxIdleConns(3);
  { auto a = db.Query("SELECT 1"), b = db.Query("SELECT 1"), c = db.Query("SELECT 1"); }
  ASSERT_EQ(db.Stats().idle, 3);

  (backend.get()->*GetParam().errors).Push(sql::ErrBadConn, 2);
  // The third attempt succeeds on a fourth connection while one of the three pooled ones is still
  // idle. Had it used the pool again, the opened count would have stayed at three.
  EXPECT_FALSE(GetParam().run(db));
  EXPECT_EQ(backend->opened, 4);  // two pooled attempts, then a new connection
  EXPECT_EQ(backend->closed, 2);
}

// Only ErrBadConn leads to a retry. Any other error comes from a connection that still works, so
// one attempt is made and the connection goes back to the pool as idle.
TEST_P(RetryTest, OtherErrorsAreReturnedUnchangedAndKeepTheConnection) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  const sql::Error refused("refused");
  (backend.get()->*GetParam().errors).Push(refused);
  EXPECT_EQ(GetParam().run(db), refused);
  EXPECT_EQ(backend->opened, 1);
  EXPECT_EQ(backend->closed, 0);
  EXPECT_EQ(db.Stats().idle, 1);
}

// The last argument names each instance after its operation, such as
// Operations/RetryTest.OtherErrorsAreReturnedUnchangedAndKeepTheConnection/Ping. GoogleTest needs
// these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Operations, RetryTest, ::testing::ValuesIn(kOperations),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DBTest, ConnectFailuresCountAsAttempts) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  // Two failed connects use up two of the three attempts, and the third one connects and runs the
  // statement.
  backend->connectErrors.Push(sql::ErrBadConn, 2);
  EXPECT_TRUE(db.Exec("SELECT 1").ok());

  const sql::Error unreachable("unreachable");
  backend->connectErrors.Push(unreachable);
  // Closes the idle connection left by the Exec above. Otherwise the next Exec would reuse it and
  // not meet the scripted connect error.
  db.SetMaxIdleConns(0);
  EXPECT_EQ(db.Exec("SELECT 1").error(), unreachable);
}

TEST(DBTest, PingAsksAPooledOrNewConnectionToCheckItsSession) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  EXPECT_FALSE(db.Ping());
  EXPECT_FALSE(db.Ping());
  // One open for two pings: the second ping runs on the connection that the first one gave back.
  EXPECT_THAT(backend->TakeLog(), ElementsAre("c1 open", "c1 ping", "c1 ping"));
  EXPECT_EQ(db.Stats().idle, 1);

  const sql::Error unreachable("unreachable");
  // With no idle connection left, Ping has to connect first, so the connect error becomes its
  // result.
  db.SetMaxIdleConns(0);
  backend->connectErrors.Push(unreachable);
  EXPECT_EQ(db.Ping(), unreachable);
  ASSERT_FALSE(db.Close());
  EXPECT_EQ(db.Ping(), sql::ErrDBClosed);
}

TEST(DBTest, WithoutAPingerPingOnlyTakesAConnection) {
  auto backend = std::make_shared<FakeBackend>();
  // The connection now offers no ping of its own. Ping still has to get a connection, so it can
  // report a failed connect, but it sends nothing on it.
  backend->pinger = false;
  sql::DB db = OpenDB(backend);
  EXPECT_FALSE(db.Ping());
  EXPECT_THAT(backend->TakeLog(), ElementsAre("c1 open"));
  EXPECT_EQ(backend->pings, 0);
  EXPECT_EQ(db.Stats().idle, 1);
}

TEST(DBTest, SkippedExecIsPreparedAndRunOnTheSameConnection) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  // Direct execution now answers with a skip. The log below shows that it is still tried first,
  // and that the prepare, run and close which follow stay on c1.
  backend->directPaths = false;
  backend->numInput = 2;

  auto result = db.Exec("INSERT INTO t VALUES (?, ?)", {1, "x"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result->RowsAffected(), 2);  // the prepared statement got both arguments
  EXPECT_THAT(backend->TakeLog(), ElementsAre("c1 open", "c1 exec INSERT INTO t VALUES (?, ?)",
                                              "c1 prepare INSERT INTO t VALUES (?, ?)",
                                              "c1 stmt.exec", "c1 stmt.close"));
  EXPECT_EQ(db.Stats().idle, 1);
}

TEST(DBTest, SkippedQueryClosesItsStatementAfterTheRows) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  backend->directPaths = false;
  backend->results[0].rows = Numbered(1);

  // The caller sees only the rows, so they must carry the prepared statement with them. The Next
  // that finds the end closes the rows first and then the statement they were read from.
  auto rows = db.Query("SELECT * FROM t WHERE id = ?", {1});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE(rows->Next());
  EXPECT_FALSE(rows->Next());
  EXPECT_THAT(backend->TakeLog(), ElementsAre("c1 open", "c1 query SELECT * FROM t WHERE id = ?",
                                              "c1 prepare SELECT * FROM t WHERE id = ?",
                                              "c1 stmt.query", "c1 rows.close", "c1 stmt.close"));
}

TEST(DBTest, SkipFallbackRefusesAnArgumentCountTheStatementDoesNotTake) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  backend->directPaths = false;
  backend->numInput = 2;

  EXPECT_EQ(db.Exec("INSERT INTO t VALUES (?, ?)", {1}).error().message(),
            "sql: expected 2 arguments, got 1");
  EXPECT_EQ(db.Query("SELECT ?, ?", {1, 2, 3}).error().message(),
            "sql: expected 2 arguments, got 3");
  // The skipped direct attempts do not add to these counters, so zero means that neither prepared
  // statement was run with the wrong number of arguments.
  EXPECT_EQ(backend->execs + backend->queries, 0);
  // Each refused call had already prepared its statement to learn the expected count, and has to
  // close it on the error path too.
  EXPECT_EQ(backend->stmtsClosed, 2);
  EXPECT_EQ(db.Stats().openConnections, 1);  // not a bad connection: kept
}

TEST(DBTest, ConnectionsAreReusedAndIdleOnesCapped) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db.Exec("SELECT 1").ok());
  EXPECT_EQ(backend->opened, 1);

  {
    std::vector<sql::Rows> held;
    held.reserve(4);
    // The rows are held together, so each needs its own connection: one comes from the pool and
    // three are opened, four in all. Leaving the block releases all four; two stay idle and two
    // are closed.
    for (int i = 0; i < 4; ++i) held.push_back(*db.Query("SELECT 1"));
    EXPECT_EQ(db.Stats().inUse, 4);
  }
  EXPECT_EQ(db.Stats().idle, 2);  // the default
  EXPECT_EQ(backend->closed, 2);

  // Lowering the limit closes the two idle connections at once, which makes four closed. The next
  // Exec opens a fifth, and since none may stay idle it is closed on release: five opened, five
  // closed.
  db.SetMaxIdleConns(0);
  EXPECT_EQ(db.Stats().openConnections, 0);
  ASSERT_TRUE(db.Exec("SELECT 1").ok());
  EXPECT_EQ(backend->opened, 5);
  EXPECT_EQ(backend->closed, 5);
}

TEST(DBTest, OpenLimitMakesCallersWaitWithinTheirContext) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  db.SetMaxOpenConns(1);
  auto rows = db.Query("SELECT 1");
  ASSERT_TRUE(rows.ok());

  // The open rows hold the only connection allowed, so this Exec can only wait, and its context
  // ends the wait after 20 milliseconds.
  auto [expiring, cancelExpiring] = sql::WithTimeout(sql::Context(), std::chrono::milliseconds(20));
  EXPECT_EQ(db.Exec(expiring, "SELECT 2").error(), sql::ErrDeadlineExceeded);

  auto [cancelable, cancel] = sql::WithCancel(sql::Context());
  // The cancel may come before Exec starts to wait or during the wait; the result must be
  // ErrCanceled either way, so the test needs no sleep.
  std::thread canceller([cancel = cancel] { cancel(); });
  EXPECT_EQ(db.Exec(cancelable, "SELECT 3").error(), sql::ErrCanceled);
  canceller.join();

  // A caller without deadline gets the connection once the rows release it.
  sql::Result<sql::ExecResult> waited = sql::Error("not run");
  std::thread waiter([&] { waited = db.Exec("SELECT 4"); });
  // Closing the rows frees the single connection for the waiter. The join must come before
  // `waited` is read, because the other thread writes it. One opened connection at the end shows
  // that the waiter got this same one.
  EXPECT_FALSE(rows->Close());
  waiter.join();
  EXPECT_TRUE(waited.ok());
  EXPECT_EQ(backend->opened, 1);
  EXPECT_EQ(backend->overlaps, 0);
}

TEST(DBTest, AConnectionCountsAgainstTheOpenLimitUntilItsCloseReturns) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  db.SetMaxOpenConns(1);
  // Makes the close slow enough that a replacement opened too early would be live together with
  // the old session and raise peakLive to 2.
  backend->closeMillis = 300;
  auto tx = db.Begin();
  ASSERT_TRUE(tx.ok());
  // A caller waits for the connection, which goes bad and is closed slowly.
  std::thread waiter([&] { EXPECT_TRUE(db.Exec("SELECT 2").ok()); });
  // Gives the waiter time to queue for the connection. If it came later, the test would still pass
  // but would not exercise the handover.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The waiter has no connection yet, so this error goes to the transaction's Exec. That call
  // returns it without a retry, since a transaction cannot move to another connection.
  backend->execErrors.Push(sql::ErrBadConn);
  EXPECT_EQ(tx->Exec("SELECT 1").error(), sql::ErrBadConn);
  EXPECT_FALSE(tx->Rollback());
  waiter.join();
  EXPECT_EQ(backend->opened, 2);
  EXPECT_EQ(backend->peakLive, 1) << "the replacement opened while the old session was closing";
}

TEST(DBTest, CloseEndsTheDBButNotTheRowsStillOpen) {
  auto backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
  backend->results[0].rows = Numbered(2);
  ASSERT_TRUE(db.Exec("SELECT 1").ok());  // leaves one idle connection
  // Takes the idle connection left by the Exec, so the query in the block below opens the second
  // and last one allowed.
  auto rows = db.Query("SELECT * FROM t");
  ASSERT_TRUE(rows.ok());
  db.SetMaxOpenConns(2);
  std::thread waiter;
  {
    auto busy = db.Query("SELECT * FROM t");  // both connections busy now
    sql::Error waitedErr;
    // No connection is free, so this Exec waits until Close ends the wait. If the thread starts
    // only after Close, it gets the same error. It must be joined inside the block, because
    // `waitedErr` lives there.
    waiter = std::thread([&db, &waitedErr] { waitedErr = db.Exec("SELECT 2").error(); });
    EXPECT_FALSE(db.Close());
    waiter.join();
    EXPECT_EQ(waitedErr, sql::ErrDBClosed);
  }
  EXPECT_EQ(db.Exec("SELECT 1").error(), sql::ErrDBClosed);
  EXPECT_EQ(backend->closed, 1);  // the one busy connection, released after Close

  // These rows keep their connection through Close and can be read to the end. The last Next
  // releases it, and a closed pool closes it instead of keeping it idle.
  EXPECT_TRUE(rows->Next());
  EXPECT_TRUE(rows->Next());
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(backend->closed, 2);
  EXPECT_EQ(db.Stats().openConnections, 0);
}

TEST(DBTest, CopiesShareOnePoolThatTheLastCopyCloses) {
  auto backend = std::make_shared<FakeBackend>();
  // Optionals let the test destroy one copy at a chosen point and look at the pool in between.
  std::optional<sql::DB> first = OpenDB(backend);
  std::optional<sql::DB> second = *first;
  ASSERT_TRUE(first->Exec("SELECT 1").ok());
  auto stmt = first->Prepare("SELECT ?");
  ASSERT_TRUE(stmt.ok());
  first.reset();
  EXPECT_EQ(second->Stats().idle, 1);  // the connection the first copy used
  ASSERT_TRUE(second->Exec("SELECT 2").ok());
  EXPECT_EQ(backend->opened, 1);
  EXPECT_EQ(backend->closed, 0);
  second.reset();  // the last copy: the pool closes, though a statement remains
  EXPECT_EQ(backend->closed, 1);
  // A statement refers to the pool without keeping it open, so using it after the last copy has
  // gone gives an error.
  EXPECT_EQ(stmt->Exec({1}).error(), sql::ErrDBClosed);

  sql::DB other = OpenDB(backend);
  sql::DB copy = other;
  EXPECT_FALSE(copy.Close());  // on any copy: closed for all
  EXPECT_EQ(other.Exec("SELECT 3").error(), sql::ErrDBClosed);
}

TEST(DBTest, EightThreadsShareOneDB) {
  auto backend = std::make_shared<FakeBackend>();
  backend->results[0].rows = Numbered(3);
  sql::DB db = OpenDB(backend);
  db.SetMaxOpenConns(4);
  backend->execsPerConn = 40;  // connections keep dying; the retries absorb it
  constexpr int kThreads = 8, kRounds = 300;
  std::atomic<int> failures{0}, rowsRead{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (!db.Exec("UPDATE t SET x = ?", {i}).ok()) ++failures;
        auto rows = db.Query("SELECT * FROM t");
        if (!rows.ok()) {
          ++failures;
          continue;
        }
        std::optional<int64_t> id;
        std::optional<std::string> name;
        // Reading to the end returns the connection before this thread's next Exec. With eight
        // threads and a limit of four, connections have to be handed on all the time.
        while (rows->Next()) {
          // Scan returns an Error, which is false on success, so this counts the rows that were
          // stored without one.
          if (!rows->Scan(id, name)) ++rowsRead;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(rowsRead, kThreads * kRounds * 3);
  // 8 × 300 = 2400 Execs at 40 per connection wear out about 60 connections. The check asks for
  // more than half of that, 30, to leave room for how the threads share them.
  EXPECT_GT(backend->closed, kThreads * kRounds / 40 / 2);  // bad ones were discarded
  EXPECT_EQ(backend->overlaps, 0);
  const sql::DBStats stats = db.Stats();
  EXPECT_EQ(stats.inUse, 0);
  EXPECT_LE(stats.idle, 2);
  // Safe to compare after the joins: each connection opened and not closed must be one the pool
  // still counts, or it has leaked.
  EXPECT_EQ(backend->opened - backend->closed, stats.openConnections);
  EXPECT_LE(backend->opened - backend->closed, 4);
}

}  // namespace
}  // namespace qob::testing
