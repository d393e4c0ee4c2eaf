// Logins, credentials and the life of a session.

#include <algorithm>

#include "server/session.h"
#include "tests/support/in_process_server.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using grpc::StatusCode;

// Two live sessions are compared field by field, since a value shared between them would let one
// client's packet pass for the other's.
TEST_F(InProcessServerTest, LoginIssuesAnUnguessableCredentialPerSession) {
  Client first(address()), second(address());
  for (const auto* auth : {&first.auth, &second.auth}) {
    EXPECT_EQ(auth->u_u_i_d().size(), 16u);
    // The first size is exact, while this one is a lower bound, so a longer token still passes.
    EXPECT_GE(auth->j_w_t().size(), 32u);
  }
  EXPECT_NE(first.auth.login_id(), second.auth.login_id());
  EXPECT_NE(first.auth.u_u_i_d(), second.auth.u_u_i_d());
  EXPECT_NE(first.auth.j_w_t(), second.auth.j_w_t());
}

// The table separates three refusals: a bad user or password, a well-formed database name that
// does not exist, and a name that is not acceptable at all. "../master" must give INVALID_ARGUMENT
// and not NOT_FOUND, which shows that the name itself is judged and not just looked up.
TEST_F(InProcessServerTest, LoginIsRefusedForWrongCredentialsAndUnknownDatabases) {
  struct Case {
    std::string user, password, dbName;
    StatusCode code;
  } cases[] = {
      {kUser, "wrong", "master", StatusCode::UNAUTHENTICATED},
      {kUser, "", "master", StatusCode::UNAUTHENTICATED},
      {"root", kPassword, "master", StatusCode::UNAUTHENTICATED},
      {kUser, std::string(kPassword) + "x", "master", StatusCode::UNAUTHENTICATED},
      {kUser, kPassword, "nowhere", StatusCode::NOT_FOUND},
      {kUser, kPassword, "../master", StatusCode::INVALID_ARGUMENT},
  };
  // One client serves all the cases. It has already logged in by the time the loop starts, so each
  // Login here is a further attempt over the same stub.
  Client client(address());
  for (const Case& c : cases) {
    grpc::Status status = client.Login(c.user, c.password, c.dbName);
    EXPECT_EQ(status.error_code(), c.code) << c.user << "/" << c.password << "/" << c.dbName;
  }
  EXPECT_TRUE(client.Login(kUser, kPassword, "").ok()) << "an empty name means master";
}

TEST_F(InProcessServerTest, CallsWithoutALiveSessionAreUnauthenticated) {
  Client client(address());
  client.MustExec("CREATE TABLE t (a INT)");
  // The good packet is kept aside because the loop below overwrites client.auth, and the end of
  // the test needs it again to close the session.
  odbc::v1::authPacket issued = client.auth;

  // Changes one copy of the good packet, so that a refusal can be put down to the single field
  // that differs.
  auto forged = [&](auto change) {
    odbc::v1::authPacket auth = issued;
    change(auth);
    return auth;
  };
  std::vector<odbc::v1::authPacket> refused = {
      odbc::v1::authPacket(),
      forged([](auto& a) { a.set_j_w_t(a.j_w_t().substr(1) + "0"); }),
      forged([](auto& a) { a.set_j_w_t(""); }),
      forged([](auto& a) { a.set_u_u_i_d(std::string(16, '\0')); }),
      forged([](auto& a) { a.set_login_id(a.login_id() + 1); }),
  };
  // Every packet goes through five kinds of call, because a check made in one handler says nothing
  // about the others.
  for (const auto& auth : refused) {
    client.auth = auth;
    EXPECT_EQ(client.Exec("SELECT 1").error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(client.Query("SELECT 1").status.error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(client.Begin(false).error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(client.CloseQuery().error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(client.Close().error_code(), StatusCode::UNAUTHENTICATED);
  }

  client.auth = issued;
  // This success also shows that the refused Close calls in the loop left the real session open.
  // Once it is closed, the same packet is worth nothing, and a second Close is refused rather than
  // quietly accepted.
  ASSERT_TRUE(client.Close().ok());
  EXPECT_EQ(client.Exec("SELECT 1").error_code(), StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(client.Close().error_code(), StatusCode::UNAUTHENTICATED);
}

TEST_F(InProcessServerTest, ALoginBeyondTheLimitClosesTheIdlestSession) {
  // A second server runs beside the fixture's, with a limit low enough to reach and a directory of
  // its own.
  auto server = StartInProcess(InProcessConfig(dir_.path() / "small", {.maxSessions = 2}));
  ASSERT_NE(server, nullptr);
  const std::string& small = server->Address();

  Client used(small), idle(small);
  // By login order `used` is the older of the two. This statement makes `idle` the one that has
  // gone longest without a call; without it, `used` would be the session to go.
  used.MustExec("SELECT 1");
  Client newest(small);
  EXPECT_TRUE(used.Exec("SELECT 1").ok());
  EXPECT_TRUE(newest.Exec("SELECT 1").ok());
  EXPECT_EQ(idle.Exec("SELECT 1").error_code(), StatusCode::UNAUTHENTICATED);
}

// Clients are told apart by address, which every test client shares: the table is
// driven directly.
TEST(SessionTableTest, AClientBeyondItsShareClosesItsOwnSessions) {
  // Declared first so that it is destroyed last: its destructor removes the files that `data` and
  // `table` work on.
  ScratchDir dir;
  auto data = server::DataDirectory::Prepare(dir.path());
  ASSERT_TRUE(data.ok()) << data.status().message();
  server::SessionTable table(*data, {.maxSessions = 6, .maxSessionsPerClient = 3});
  // Opens a session as if from the given address and returns its credential by value, so the
  // packet can still be looked up after the table has dropped the session.
  auto open = [&](const std::string& client) {
    auto database = data->Open("master");
    EXPECT_TRUE(database.ok());
    return table.Open(*std::move(database), client)->Credential();
  };
  auto live = [&](const odbc::v1::authPacket& auth) { return table.Find(auth).ok(); };

  // This is the oldest session in the table, so it would be the first to go if age alone decided.
  const odbc::v1::authPacket other = open("ipv4:10.0.0.2");
  std::vector<odbc::v1::authPacket> greedy;
  greedy.reserve(300);
  for (int i = 0; i < 300; ++i) greedy.push_back(open("ipv4:10.0.0.1"));
  EXPECT_TRUE(live(other)) << "another client's session survives";
  // With a share of 3, each further login of this client costs it one earlier session: after 300
  // logins only 297, 298 and 299 remain.
  EXPECT_TRUE(live(greedy[299]) && live(greedy[298]) && live(greedy[297]));
  EXPECT_FALSE(live(greedy[296])) << "the greedy client's idlest went";

  // A full table makes room at the expense of the client that holds the most.
  open("ipv4:10.0.0.2");
  open("ipv4:10.0.0.3");
  // Before this login the table holds 2 + 3 + 1 = 6 sessions, which is its limit. The room comes
  // from the client with 3, which drops to 2, and not from the older session of the client with 2.
  open("ipv4:10.0.0.4");
  EXPECT_TRUE(live(other));
  EXPECT_EQ(std::count_if(greedy.end() - 3, greedy.end(), live), 2);
}

TEST_F(InProcessServerTest, UseAndCreateDatabaseSelectSeparateFiles) {
  Client client(address());
  EXPECT_EQ(client.Exec("USE shop").error_code(), StatusCode::NOT_FOUND);
  EXPECT_EQ(client.Exec("CREATE DATABASE ../shop").error_code(), StatusCode::INVALID_ARGUMENT);
  client.MustExec("CREATE DATABASE shop");
  // The lower-case spelling reaches the same command, and a duplicate is an error unless IF NOT
  // EXISTS is given.
  EXPECT_EQ(client.Exec("create database shop").error_code(), StatusCode::ALREADY_EXISTS);
  client.MustExec("CREATE DATABASE IF NOT EXISTS shop");

  client.MustExec("CREATE TABLE here (a INT)");
  client.MustExec("use `shop`;");
  // `here` was created in master, so its absence proves that USE moved the session to another
  // database.
  EXPECT_EQ(client.Exec("SELECT * FROM here").error_code(), StatusCode::NOT_FOUND);
  client.MustExec("CREATE TABLE there (a INT)");

  // A login that names the database sees the table made by the session that switched to it, so
  // both ways lead to the same data.
  Client inShop(address(), "shop");
  EXPECT_TRUE(inShop.Exec("SELECT * FROM there").ok());
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "shop.db"));
}

TEST_F(InProcessServerTest, UseIsRefusedInsideATransaction) {
  Client client(address());
  ASSERT_TRUE(client.Begin(false).ok());
  // master is the database the session already uses, yet USE is refused. The same statement passes
  // after ROLLBACK, so the open transaction is the reason and not the name.
  EXPECT_EQ(client.Exec("USE master").error_code(), StatusCode::FAILED_PRECONDITION);
  client.MustExec("ROLLBACK");
  client.MustExec("USE master");
}

TEST_F(InProcessServerTest, LoadIsUnimplemented) {
  Client client(address());
  grpc::ClientContext context;
  odbc::v1::LoadResponse reply;
  auto writer = client.stub().Load(&context, &reply);
  // Nothing is written to the stream. The status of a client-streaming call comes from Finish, so
  // the result of WritesDone is not looked at.
  writer->WritesDone();
  EXPECT_EQ(writer->Finish().error_code(), StatusCode::UNIMPLEMENTED);
}

}  // namespace
}  // namespace qob::testing
