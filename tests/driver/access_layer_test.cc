// The driver as a program uses it: through the access layer, by the name "qob".

#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/errors.h"
#include "sql/sql.h"
#include "tests/support/fake_server.h"

namespace qob::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace odbc::v1;

// `params` is appended as it stands and must bring its own question mark, as in
// "?interpolateParams=true".
std::string DSN(const FakeServer& server, std::string_view params = "") {
  return "u:pw@tcp(" + server.Address() + ")/db" + std::string(params);
}

TEST(AccessLayer, TheDriverIsRegisteredAsQob) { EXPECT_THAT(sql::Drivers(), Contains("qob")); }

// "shop" has no slash. Comparing with the driver's own error object shows that Open passes it on
// unwrapped.
TEST(AccessLayer, ABadDSNFailsAtOpenWithTheDriversError) {
  auto db = sql::DB::Open("qob", "shop");
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), errInvalidDSNNoSlash);
}

// Open succeeds without a call to the server; the first Exec brings the connection's
// InitializeConnection with it. An Error is true when it holds one, so EXPECT_FALSE means success.
TEST(AccessLayer, NothingIsSentBeforeTheFirstStatement) {
  FakeServer server;
  auto db = sql::DB::Open("qob", DSN(server));
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_THAT(server.Calls(), IsEmpty());
  ASSERT_TRUE(db->Exec("USE db").ok());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Exec"));
  EXPECT_FALSE(db->Close());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Exec", "Close"));
}

TEST(AccessLayer, AnUnreachableServerIsReportedByTheFirstStatement) {
  std::string dsn;
  {
    FakeServer stopped;  // its port is closed once it is gone
    dsn = DSN(stopped);
  }
  // Succeeds although nobody listens, because connecting waits for the first statement.
  auto db = sql::DB::Open("qob", dsn);
  ASSERT_TRUE(db.ok());
  auto result = db->Exec("USE db");
  ASSERT_FALSE(result.ok());
  // Only the start is compared, as the description after it may differ between systems.
  EXPECT_THAT(result.error().message(), StartsWith("rpc error: code = Unavailable desc = "));
}

TEST(AccessLayer, RowsAreScannedIntoHoldersAndClosingReleasesTheConnection) {
  FakeServer server;
  // The result comes in two batches and only the second is marked done, so the reader must go on
  // after row 2 to reach row 3. The missing name in row 2 stands for NULL.
  server.AnswerQuery({Batch()
                          .Table("t")
                          .Columns({{"id", INT64}, {"name", STRING, 20}})
                          .Row({LittleEndian<int64_t>(1), "one"})
                          .Row({LittleEndian<int64_t>(2), std::nullopt}),
                      Batch()
                          .Columns({{"id", INT64}, {"name", STRING, 20}})
                          .Row({LittleEndian<int64_t>(3), "three"})
                          .Done()});
  auto db = sql::DB::Open("qob", DSN(server));
  ASSERT_TRUE(db.ok());
  auto rows = db->Query("SELECT id, name FROM t");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows->Columns(), (std::vector<std::string>{"t.id", "t.name"}));
  auto types = rows->ColumnTypes();
  ASSERT_TRUE(types.ok());
  EXPECT_EQ((*types)[0].databaseTypeName, "INT64");
  EXPECT_EQ((*types)[1].length, 20);

  std::vector<std::pair<int64_t, std::optional<std::string>>> got;
  std::optional<int64_t> id;
  std::optional<std::string> name;
  while (rows->Next()) {
    ASSERT_FALSE(rows->Scan(id, name));
    got.emplace_back(*id, name);
  }
  // Next returns false at the end and on failure alike; Err tells which it was.
  EXPECT_FALSE(rows->Err());
  EXPECT_EQ(got, (decltype(got){{1, "one"}, {2, std::nullopt}, {3, "three"}}));
  EXPECT_FALSE(rows->Close());
  // The connection is free for the next statement.
  ASSERT_TRUE(db->Exec("DELETE FROM t").ok());
  // A single InitializeConnection shows that the DELETE ran on the connection the rows had used.
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Query", "Exec"));
}

// Begin is a call of its own, so two Execs remain: the INSERT, with 7 written into its text in
// place of the placeholder, and the COMMIT. Serializable must arrive as 6, its number in the enum.
TEST(AccessLayer, TransactionsCommitOnTheirConnection) {
  FakeServer server;
  auto db = sql::DB::Open("qob", DSN(server, "?interpolateParams=true"));
  ASSERT_TRUE(db.ok());
  auto tx = db->BeginTx(sql::Context(), {sql::IsolationLevel::Serializable, false});
  ASSERT_TRUE(tx.ok()) << tx.error();
  ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES (?)", {7}).ok());
  EXPECT_FALSE(tx->Commit());
  auto execs = server.Requests<ExecRequest>("Exec");
  ASSERT_EQ(execs.size(), 2u);
  EXPECT_EQ(execs[0].statement(), "INSERT INTO t VALUES (7)");
  EXPECT_EQ(execs[1].statement(), "COMMIT");
  EXPECT_EQ(server.Requests<XactRequest>("Begin").at(0).isolation_level(), 6);
}

// Two placeholders meet one argument. The one Exec recorded is the DELETE, so the faulty INSERT
// was never sent, and the single InitializeConnection shows that the error did not cost the
// connection.
TEST(AccessLayer, APlaceholderMismatchGivesAClearErrorAndKeepsTheConnection) {
  FakeServer server;
  auto db = sql::DB::Open("qob", DSN(server, "?interpolateParams=true"));
  ASSERT_TRUE(db.ok());
  auto result = db->Exec("INSERT INTO t VALUES (?, ?)", {1});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "sql: expected 2 arguments, got 1");
  ASSERT_TRUE(db->Exec("DELETE FROM t").ok());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Exec"));
}

}  // namespace
}  // namespace qob::testing
