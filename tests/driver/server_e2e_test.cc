// The driver through the access layer against qob-server running in-process.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "server/server.h"
#include "sql/sql.h"

namespace qob::testing {
namespace {

using OptText = std::optional<std::string>;
using OptInt = std::optional<int64_t>;
using OptFloat = std::optional<double>;
using OptTime = std::optional<sql::Time>;

// Each test gets its own qob-server, on a free port and with a fresh temporary directory, and one
// sql::DB logged in to its master database. Statements go from the DB through the driver to the
// server and back over a real connection. The DSN sets interpolateParams=true, so the tests can
// pass arguments for ? placeholders. SetUp builds directory, server and DB in that order, and
// TearDown undoes them in reverse.
class ServerE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qob-driver-e2e-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string itself, so the buffer must be writable and
    // dataDir can be taken from it only afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dataDir = pattern;
    // Port 0 lets the system choose a free port. The DSN below therefore has to ask the started
    // server for its address.
    auto started = qobserver::QobServer::Start(
        {.listen = "127.0.0.1:0", .dataDir = dataDir / "data", .account = {"tester", "s3cret"}});
    if (!started.ok()) FAIL() << started.status().message();
    server = *std::move(started);
    auto opened = sql::DB::Open(
        "qob", "tester:s3cret@tcp(" + server->Address() + ")/master?interpolateParams=true");
    ASSERT_TRUE(opened.ok()) << opened.error();
    db.emplace(std::move(*opened));
  }

  void TearDown() override {
    // TearDown also runs when an assertion in SetUp stopped it early, so db may still be empty
    // here. The client goes before the server, and the directory goes last because the server's
    // data lies in it.
    if (db) EXPECT_FALSE(db->Close());
    db.reset();
    server.reset();
    std::filesystem::remove_all(dataDir);
  }

  // A failed ASSERT returns from this helper only. The calling test is marked as failed but goes
  // on with its next line.
  void MustExec(std::string_view statement, sql::ArgList args = {}) {
    auto result = db->Exec(statement, args);
    ASSERT_TRUE(result.ok()) << statement << ": " << result.error();
  }

  int64_t Count(std::string_view table) {
    // Starting at -1 keeps a count that was never scanned apart from the 0 of an empty table.
    int64_t n = -1;
    sql::Error err = db->QueryRow("SELECT count(*) FROM " + std::string(table)).Scan(n);
    EXPECT_FALSE(err) << err;
    return n;
  }

  std::filesystem::path dataDir;
  std::unique_ptr<qobserver::QobServer> server;
  std::optional<sql::DB> db;
};

absl::Time UTC(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return absl::FromCivil(absl::CivilSecond(y, mo, d, h, mi, s), absl::UTCTimeZone());
}

TEST_F(ServerE2ETest, EveryTypeComesBackIntoItsHolderAcrossBatches) {
  MustExec(
      "CREATE TABLE every (b BOOL, i8 INT8, u8 UINT8, i16 INT16, u16 UINT16, i32 INT32, "
      "u32 UINT32, i64 BIGINT, u64 UINT64, f32 FLOAT32, f64 DOUBLE, s VARCHAR(20), bin BLOB, "
      "ts TIMESTAMP, dt DATETIME, d DATE, t TIME, id UUID)");
  // The TIMESTAMP column gets the half second and the DATETIME column the whole one, so the
  // fraction is checked on its way through.
  const absl::Time second = UTC(2021, 12, 10, 18, 2, 59);
  const absl::Time moment = second + absl::Milliseconds(500);
  // The signed columns get their minimum and the unsigned ones up to 32 bits their maximum, so a
  // wrong width or sign shows: 255 read as a signed byte would be -1. 1.5 is exact in a FLOAT32,
  // while 0.1 is not and goes to the DOUBLE.
  MustExec("INSERT INTO every VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {true, -128, 255, -32768, 65535, INT32_MIN, uint32_t{4294967295}, INT64_MIN, uint64_t{7},
            1.5, 0.1, "O'Reilly\n", sql::Bytes{"hi"}, moment, second, "2021-12-10", "18:02:59",
            "00010203-0405-0607-0809-0a0b0c0d0e0f"});
  // The columns left out have no default, so this row is NULL throughout.
  MustExec("INSERT INTO every (b) VALUES (NULL)");
  for (int i = 0; i < 21; ++i) MustExec("INSERT INTO every (i64) VALUES (?)", {i});

  auto rows = db->Query("SELECT * FROM every");
  ASSERT_TRUE(rows.ok()) << rows.error();
  auto types = rows->ColumnTypes();
  ASSERT_TRUE(types.ok());
  // Column names come back qualified by their table. Index 11 is s, declared VARCHAR(20), and
  // index 17 is id.
  EXPECT_EQ((*types)[0].name, "every.b");
  EXPECT_EQ((*types)[11].databaseTypeName, "STRING");
  EXPECT_EQ((*types)[11].length, 20);
  EXPECT_EQ((*types)[17].databaseTypeName, "UUID");

  std::optional<bool> b;
  OptInt i8, u8, i16, u16, i32, u32, i64, u64;
  OptFloat f32, f64;
  OptText s, bin, id;
  OptTime ts, dt, d, t;
  // All rows are scanned into the same holders, so each scan must also clear what the row before
  // left there.
  auto scan = [&] {
    return rows->Scan(b, i8, u8, i16, u16, i32, u32, i64, u64, f32, f64, s, bin, ts, dt, d, t, id);
  };

  ASSERT_TRUE(rows->Next()) << rows->Err();
  ASSERT_FALSE(scan());
  EXPECT_EQ(b, true);
  EXPECT_EQ(std::vector<OptInt>({i8, u8, i16, u16, i32, u32, i64, u64}),
            std::vector<OptInt>({-128, 255, -32768, 65535, INT32_MIN, 4294967295, INT64_MIN, 7}));
  EXPECT_EQ(f32, 1.5);
  EXPECT_EQ(f64, 0.1);
  EXPECT_EQ(s, "O'Reilly\n");
  EXPECT_EQ(bin, "hi");
  EXPECT_EQ(ts->instant, moment);
  EXPECT_EQ(dt->instant, second);
  EXPECT_EQ(d->instant, UTC(2021, 12, 10));
  // A TIME has no date of its own. It comes back on 30 November of year -1, the day that month 0
  // and day 0 of year 0 normalise to.
  EXPECT_EQ(t->instant, UTC(-1, 11, 30, 18, 2, 59));
  EXPECT_EQ(id, "00010203-0405-0607-0809-0a0b0c0d0e0f");

  ASSERT_TRUE(rows->Next());
  ASSERT_FALSE(scan());
  // These holders were full after the first row, so finding them empty shows that NULL resets
  // them. For b this tests presence, not its value.
  EXPECT_FALSE(b || i8 || u64 || f32 || f64 || s || bin || ts || dt || d || t || id);

  // The rest arrive in further batches of the default fetch size.
  int64_t expected = 0;
  while (rows->Next()) {
    ASSERT_FALSE(scan());
    EXPECT_EQ(i64, expected++);
  }
  // Next returns false at the end and on a failure alike; Err tells the two apart.
  EXPECT_FALSE(rows->Err());
  EXPECT_EQ(expected, 21);
}

TEST_F(ServerE2ETest, ATransactionCommitsOrRollsBackItsInterpolatedInserts) {
  MustExec("CREATE TABLE t (id INTEGER, name TEXT)");
  for (bool commit : {true, false}) {
    auto tx = db->Begin();
    ASSERT_TRUE(tx.ok()) << tx.error();
    // The first pass commits id 1 and the second rolls back id 2. The double quote in the name
    // would end a double-quoted literal early if it were not escaped.
    auto inserted = tx->Exec("INSERT INTO t VALUES (?, ?)", {commit ? 1 : 2, "x\"y"});
    ASSERT_TRUE(inserted.ok()) << inserted.error();
    EXPECT_FALSE(commit ? tx->Commit() : tx->Rollback());
  }
  std::string name;
  int64_t id = 0;
  ASSERT_FALSE(db->QueryRow("SELECT id, name FROM t").Scan(id, name));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "x\"y");
  // QueryRow reads a single row, so the count is what proves that id 2 is gone.
  EXPECT_EQ(Count("t"), 1);
}

TEST_F(ServerE2ETest, APlaceholderMismatchFailsClearlyAndKeepsTheConnection) {
  MustExec("CREATE TABLE t (a INT, b INT)");
  auto result = db->Exec("INSERT INTO t VALUES (?, ?)", {1});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "sql: expected 2 arguments, got 1");
  EXPECT_EQ(Count("t"), 0);
  // Still one open connection: the mismatch did not cost the session.
  EXPECT_EQ(db->Stats().openConnections, 1);
}

TEST_F(ServerE2ETest, RowsClosedEarlyLeaveTheSessionFreeForTheNextStatement) {
  MustExec("CREATE TABLE t (a INT)");
  for (int i = 0; i < 25; ++i) MustExec("INSERT INTO t VALUES (?)", {i});
  {
    auto rows = db->Query("SELECT a FROM t");
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_TRUE(rows->Next());
    EXPECT_FALSE(rows->Close());
  }
  // The pool is not limited to one connection here, so a correct count alone could come from a
  // second session. The statistics below rule out one open beside the first.
  EXPECT_EQ(Count("t"), 25);
  EXPECT_EQ(db->Stats().openConnections, 1);
}

}  // namespace
}  // namespace qob::testing
