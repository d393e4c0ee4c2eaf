// Connections against the fake server: login, statements, closing.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/detail/result.h"
#include "driver/detail/rows.h"
#include "driver/detail/transaction.h"
#include "driver/errors.h"
#include "tests/driver/conn_fixture.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace odbc::v1;

grpc::Status Failure(grpc::StatusCode code, const std::string& message) { return {code, message}; }

TEST_F(ConnTest, LoginSendsTheDSNsCredentialsWithAnEmptyAuthAndKeepsTheIssuedPacket) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  // The login alone does not show which packet the connection keeps, so a statement is sent for
  // its auth to be compared with the issued one.
  ASSERT_TRUE(conn->Exec(sql::Context(), "DELETE FROM t", {}).ok());

  auto logins = server.Requests<InitializationRequest>("InitializeConnection");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].username(), "u");
  EXPECT_EQ(logins[0].password(), "pw");
  EXPECT_EQ(logins[0].db_name(), "db");
  // An auth field that is present but empty differs from an absent one on the wire, so both its
  // presence and its zero size are checked.
  EXPECT_TRUE(logins[0].has_auth());
  EXPECT_EQ(logins[0].auth().ByteSizeLong(), 0u);
  EXPECT_TRUE(SameMessage(server.Requests<ExecRequest>("Exec").at(0).auth(), server.IssuedAuth()));
}

TEST_F(ConnTest, RefusedLoginGivesTheServersErrorWithoutThePassword) {
  // The refusal has to be set before TryConnect, since the login happens while connecting.
  // Standard error is captured around that call alone.
  server.RefuseLogin(Failure(grpc::StatusCode::UNAUTHENTICATED, "login refused"));
  ::testing::internal::CaptureStderr();
  auto conn = TryConnect();
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "rpc error: code = Unauthenticated desc = login refused");
  // The password could leak through the returned error or through the log, so both are searched.
  // The fixture's password is "pw".
  EXPECT_THAT(conn.error().message() + log, Not(HasSubstr("pw")));
  // A single entry shows that a refused login is not tried again.
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection"));
}

TEST_F(ConnTest, ExecGivesTheServersCountsAsSent) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  struct Case {
    int64_t affected, insertId;
  };
  // Negative and zero counts are included because they must come through unchanged, not be read as
  // "unknown" or as an error.
  for (Case c : {Case{3, 42}, Case{-1, -7}, Case{0, 0}}) {
    server.AnswerExec(c.affected, c.insertId);
    auto result = conn->Exec(sql::Context(), "UPDATE t SET a = 1", {});
    ASSERT_TRUE(result.ok()) << result.error();
    // The outer result holds a pointer to the statement's result, and RowsAffected gives a result
    // of its own, hence the repeated dereferencing.
    EXPECT_EQ(*(*result)->RowsAffected(), c.affected);
    EXPECT_EQ(*(*result)->LastInsertId(), c.insertId);
  }
  EXPECT_EQ(server.Requests<ExecRequest>("Exec").at(0).statement(), "UPDATE t SET a = 1");
}

TEST_F(ConnTest, FailedExecGivesTheRpcErrorAndTheConnectionStaysUsable) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  // The failure is meant for the next Exec alone: the second one below has to succeed on the same
  // connection.
  server.FailExec(Failure(grpc::StatusCode::INVALID_ARGUMENT, "no such table: t"));
  auto failed = conn->Exec(sql::Context(), "DELETE FROM t", {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "rpc error: code = InvalidArgument desc = no such table: t");
  EXPECT_TRUE(conn->Exec(sql::Context(), "DELETE FROM u", {}).ok());
}

TEST_F(ConnTest, ExecWithArgumentsIsRefusedUnlessInterpolationIsOn) {
  const std::vector<sql::Arg> args = {1, "x"};
  {
    // The first connection lives in its own block, so it is gone before the one with interpolation
    // logs in.
    auto conn = Connect();
    ASSERT_TRUE(conn);
    auto refused = conn->Exec(sql::Context(), "INSERT INTO t VALUES (?, ?)", args);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), sql::ErrBadConn);
    // Only the login reached the server, so the refusal was made on the client.
    EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection"));
  }
  auto conn = Connect("?interpolateParams=true");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Exec(sql::Context(), "INSERT INTO t VALUES (?, ?)", args).ok());
  // Index 0 is the first Exec the server saw; the refused one above never got there. The string
  // argument arrives quoted, the number bare.
  EXPECT_EQ(server.Requests<ExecRequest>("Exec").at(0).statement(),
            "INSERT INTO t VALUES (1, \"x\")");
  // A statement interpolation declines is not sent.
  auto declined = conn->Exec(sql::Context(), "INSERT INTO t VALUES (?)", args);
  ASSERT_FALSE(declined.ok());
  // One placeholder for two arguments cannot be filled in, and the caller gets ErrSkip instead of
  // ErrBadConn.
  EXPECT_EQ(declined.error(), sql::ErrSkip);
  EXPECT_EQ(server.Requests<ExecRequest>("Exec").size(), 1u);
}

// The protocol carries statements as UTF-8 text: anything else is refused before it is
// sent, whether typed into the statement or brought in by an argument.
TEST_F(ConnTest, AStatementThatIsNotUtf8IsNotSent) {
  // Interpolation has to be on for the third case, where the bad byte enters the statement through
  // an argument.
  auto conn = Connect("?interpolateParams=true");
  ASSERT_TRUE(conn);
  server.ClearCalls();
  // In Latin-1 the byte E9 is a whole letter; in UTF-8 it opens a three-byte sequence, which is
  // cut short here.
  const std::vector<sql::Arg> latin1 = {std::string("caf\xE9")};
  const sql::Error exec = conn->Exec(sql::Context(), "SELECT '\xFF'", {}).error();
  // ED A0 80 has the shape of a three-byte sequence but encodes the surrogate U+D800, which UTF-8
  // forbids. A check of lead and continuation bytes alone would let it through.
  const sql::Error query = conn->Query(sql::Context(), "SELECT '\xED\xA0\x80'", {}).error();
  const sql::Error argument = conn->Exec(sql::Context(), "SELECT ?", latin1).error();
  for (const sql::Error& refused : {exec, query, argument})
    EXPECT_EQ(refused.message(), "statement is not valid UTF-8");
  EXPECT_THAT(server.Calls(), ::testing::IsEmpty());
  // C3 A9 is the same letter in proper UTF-8, so text beyond ASCII is accepted and the refusals
  // left the connection usable.
  EXPECT_TRUE(conn->Exec(sql::Context(), "SELECT 'caf\xC3\xA9'", {}).ok());
}

TEST_F(ConnTest, AClosedConnectionLogsInvalidConnectionAndSendsNothing) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  // A sql::Error tests true when it holds an error, so false means that the close succeeded.
  ASSERT_FALSE(conn->Close());
  // Forgets the login and the close, so the last check sees just what the three calls below send.
  server.ClearCalls();

  ::testing::internal::CaptureStderr();
  auto exec = conn->Exec(sql::Context(), "DELETE FROM t", {});
  auto query = conn->Query(sql::Context(), "SELECT 1", {});
  auto tx = conn->Begin();
  const std::string log = ::testing::internal::GetCapturedStderr();

  for (const sql::Error& err : {exec.error(), query.error(), tx.error()}) {
    EXPECT_EQ(err, sql::ErrBadConn);
  }
  std::vector<std::string> lines;
  // Cuts the log at each newline and leaves the newline out. Text after the last newline would not
  // be counted.
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(log.substr(start, end - start));
  }
  // One line for each of the three refused calls, no more.
  ASSERT_EQ(lines.size(), 3u) << log;
  for (const std::string& line : lines) {
    EXPECT_THAT(line, ::testing::StartsWith("[qob] "));
    EXPECT_THAT(line, EndsWith(": invalid connection"));
  }
  EXPECT_THAT(server.Calls(), ElementsAre());
}

TEST_F(ConnTest, CloseSendsCloseWithTheAuthOnceAndASecondCloseNothing) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  EXPECT_FALSE(conn->Close());
  EXPECT_FALSE(conn->Close());
  // The second Close adds no call and still reports success.
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Close"));
  EXPECT_TRUE(SameMessage(server.Requests<authPacket>("Close").at(0), server.IssuedAuth()));
}

TEST_F(ConnTest, CloseWithAnOpenQuerySendsCloseQueryFirst) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  // The batch is not marked Done and the rows are never read, so the query is still open when the
  // connection closes.
  server.AnswerQuery({Batch().Columns({{"a"}}).Row({"1"})});
  auto rows = conn->Query(sql::Context(), "SELECT a FROM t", {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_FALSE(conn->Close());
  // The order matters: the query is ended before the session it belongs to.
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Query", "CloseQuery", "Close"));
  EXPECT_TRUE(SameMessage(server.Requests<authPacket>("CloseQuery").at(0), server.IssuedAuth()));
}

TEST_F(ConnTest, AFailedCloseQueryKeepsTheConnectionOpenAndUsable) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  // Marks a query as open without running one, which is enough to make Close send CloseQuery
  // first.
  conn->SetActiveQuery();
  server.FailCloseQuery(Failure(grpc::StatusCode::UNAVAILABLE, "busy"));

  sql::Error err = conn->Close();
  EXPECT_EQ(err.message(), "rpc error: code = Unavailable desc = busy");
  // Close stops at the failed CloseQuery: it sends no Close, leaves both flags as they were, and
  // the caller can go on or try again.
  EXPECT_FALSE(conn->IsClosed());
  EXPECT_TRUE(conn->IsActiveQuery());
  EXPECT_TRUE(conn->Exec(sql::Context(), "DELETE FROM t", {}).ok());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "CloseQuery", "Exec"));
}

TEST_F(ConnTest, PingChecksTheSessionWithCloseQueryAlone) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  server.ClearCalls();
  EXPECT_FALSE(conn->Ping(sql::Context()));
  EXPECT_THAT(server.Calls(), ElementsAre("CloseQuery"));
  EXPECT_TRUE(SameMessage(server.Requests<authPacket>("CloseQuery").at(0), server.IssuedAuth()));

  server.FailCloseQuery(Failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(conn->Ping(sql::Context()).message(), "rpc error: code = Unavailable desc = down");
  // A session the server no longer knows is logged in again, as for a statement.
  server.FailCloseQuery(Failure(grpc::StatusCode::UNAUTHENTICATED, "no such session"));
  EXPECT_FALSE(conn->Ping(sql::Context()));
  // The first CloseQuery is the good ping, the second the unavailable one. The third is refused as
  // unauthenticated, which brings a new login and a repeat of the call, so that ping succeeds.
  EXPECT_THAT(server.Calls(), ElementsAre("CloseQuery", "CloseQuery", "CloseQuery",
                                          "InitializeConnection", "CloseQuery"));
}

TEST_F(ConnTest, PingLeavesAnOpenQueryAloneAndAClosedConnectionIsBad) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  server.AnswerQuery({Batch().Columns({{"a"}}).Row({"1"}), Batch().Row({"2"}).Done()});
  auto rows = conn->Query(sql::Context(), "SELECT a FROM t", {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  // A ping works by sending CloseQuery, which would end the rows being read. With a query open it
  // is refused on the client, and the rows below can still be read to their end.
  EXPECT_EQ(conn->Ping(sql::Context()).code(), sql::ErrorCode::kFailedPrecondition);
  std::vector<sql::Value> row(1);
  EXPECT_FALSE((*rows)->Next(row));
  EXPECT_FALSE((*rows)->Next(row));
  EXPECT_EQ((*rows)->Next(row), sql::EndOfRows);
  EXPECT_FALSE((*rows)->Close());
  // Neither the ping nor closing the fully read rows sent a CloseQuery.
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Query"));

  ASSERT_FALSE(conn->Close());
  EXPECT_EQ(conn->Ping(sql::Context()), sql::ErrBadConn);
}

TEST_F(ConnTest, AFailedCloseCallStillClosesTheConnection) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  server.FailClose(Failure(grpc::StatusCode::INTERNAL, "oops"));
  // Unlike a failed CloseQuery, a failed Close is reported but the connection counts as closed all
  // the same.
  EXPECT_EQ(conn->Close().message(), "rpc error: code = Internal desc = oops");
  EXPECT_TRUE(conn->IsClosed());
  // The service client is gone: what passes through to it now fails instead of crashing.
  grpc::ClientContext context;
  CloseQueryResponse response;
  EXPECT_EQ(conn->CloseQuery(&context, authPacket(), &response).error_code(),
            grpc::StatusCode::FAILED_PRECONDITION);
}

TEST_F(ConnTest, TheServicesOwnOperationsPassThrough) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  {
    // A ClientContext serves one call only, so the load and the CloseQuery after it each have
    // their own.
    grpc::ClientContext context;
    LoadResponse response;
    auto load = conn->Load(&context, &response);
    ASSERT_TRUE(load);
    // A client stream is written, then half-closed with WritesDone, and only then does Finish give
    // the status.
    EXPECT_TRUE(load->Write(LoadRequest()));
    EXPECT_TRUE(load->WritesDone());
    EXPECT_TRUE(load->Finish().ok());
  }
  grpc::ClientContext context;
  CloseQueryResponse response;
  EXPECT_TRUE(conn->CloseQuery(&context, server.IssuedAuth(), &response).ok());
  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Load", "CloseQuery"));
}

}  // namespace
}  // namespace qob::testing
