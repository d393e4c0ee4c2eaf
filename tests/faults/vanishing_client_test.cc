// Clients that go away in the middle of a query stream, as a killed process or a broken
// network leaves them: qob-server must neither keep their queries running nor let their
// sessions pile up.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/in_process_server.h"
#include "tests/support/programs.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using grpc::StatusCode;

// Endless, so that the server is always in the middle of it; reading the schema makes it
// hold a read transaction on the database, as any query of a table does.
constexpr char kEndlessQuery[] =
    "SELECT x, (SELECT count(*) FROM sqlite_master) FROM (WITH RECURSIVE c(x) AS "
    "(SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c)";

// A connection of its own, so that dropping the client over it really disconnects.
std::shared_ptr<grpc::Channel> OwnConnection(const std::string& address) {
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments);
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

class VanishingClient : public InProcessServerTest {
 protected:
  static constexpr size_t kMaxSessions = 4;
  static constexpr absl::Duration kIdleTransaction = absl::Milliseconds(400);

  VanishingClient()
      : InProcessServerTest(
            {.maxSessions = kMaxSessions, .idleTransactionTimeout = kIdleTransaction}) {}

  // Starts the endless query as `client`, reads its first batch, and then lets
  // `whileStreaming` look at the server before the client goes away.
  static void AbandonMidStream(
      Client& client, const std::function<void()>& whileStreaming = [] {}) {
    grpc::ClientContext context;
    odbc::v1::QueryRequest request;
    *request.mutable_auth() = client.auth;
    request.set_statement(kEndlessQuery);
    request.set_batch_size(1);
    request.set_max_response_length(-1);
    auto reader = client.stub().Query(&context, request);
    odbc::v1::QueryResponse first;
    ASSERT_TRUE(reader->Read(&first)) << reader->Finish().error_message();
    whileStreaming();
    context.TryCancel();
    EXPECT_EQ(reader->Finish().error_code(), StatusCode::CANCELLED);
  }
};

TEST_F(VanishingClient, ItsQueryStopsRunning) {
  Client observer(OwnConnection(address()));
  {
    Client client(OwnConnection(address()));
    ASSERT_TRUE(client.Exec("CREATE TABLE t (a INTEGER)").ok());
    // The observer acts with the credential of the client that goes away.
    observer.auth = client.auth;
    AbandonMidStream(client, [&] {
      // A statement still reading on the session's connection keeps any table of it
      // from being dropped: that is what shows a query left running.
      grpc::Status refused = observer.Exec("DROP TABLE t");
      EXPECT_FALSE(refused.ok());
      EXPECT_NE(refused.error_message().find("locked"), std::string::npos)
          << refused.error_message();
    });
  }
  // Either the session went with its client, or it stays without the query.
  grpc::Status status;
  EXPECT_TRUE(Eventually([&] {
    status = observer.Exec("DROP TABLE t");
    return status.ok() || status.error_code() == StatusCode::UNAUTHENTICATED;
  })) << status.error_message();
}

TEST_F(VanishingClient, SessionsLeftBehindDoNotPileUp) {
  // Each session keeps its database files open: the descriptors of the process that
  // runs the server count the sessions it still holds.
  const size_t before = OpenDescriptors();
  constexpr int kClients = 40;
  for (int i = 0; i < kClients; ++i) {
    Client client(OwnConnection(address()));
    AbandonMidStream(client);
  }
  // Four sessions' files and the connections still closing are well below what forty
  // sessions would hold.
  size_t now = 0;
  EXPECT_TRUE(Eventually([&] {
    now = OpenDescriptors();
    return now < before + kClients;
  })) << "descriptors: "
      << before << " before, " << now << " after " << kClients << " clients";

  // And a new client still gets in and works.
  Client late(OwnConnection(address()));
  EXPECT_TRUE(late.Exec("SELECT 1").ok());
}

// A vanished client's transaction holds the write lock only until it has been idle for
// the server's limit; its session goes with it, so that the client, were it to come back,
// could not carry on outside the transaction it believes open.
TEST_F(VanishingClient, ItsTransactionDoesNotLockOutOtherWriters) {
  Client observer(OwnConnection(address()));
  ASSERT_TRUE(observer.Exec("CREATE TABLE t (a INTEGER)").ok());
  odbc::v1::authPacket vanished;
  {
    Client client(OwnConnection(address()));
    ASSERT_TRUE(client.Begin(/*readOnly=*/false).ok());
    ASSERT_TRUE(client.Exec("INSERT INTO t VALUES (1)").ok());
    AbandonMidStream(client);
    vanished = client.auth;
  }
  grpc::Status status;
  EXPECT_TRUE(Eventually([&] {
    status = observer.Exec("INSERT INTO t VALUES (2)");
    return status.ok();
  })) << status.error_message();
  observer.auth = vanished;
  EXPECT_EQ(observer.Exec("INSERT INTO t VALUES (3)").error_code(), StatusCode::UNAUTHENTICATED);
}

// A transaction whose client is still reading a query is in use, however long the
// reading takes.
TEST_F(VanishingClient, AQueryStillBeingReadKeepsItsTransaction) {
  Client client(OwnConnection(address()));
  ASSERT_TRUE(client.Exec("CREATE TABLE t (a INTEGER)").ok());
  ASSERT_TRUE(client.Exec("BEGIN").ok());
  ASSERT_TRUE(client.Exec("INSERT INTO t VALUES (1)").ok());
  AbandonMidStream(client, [] {
    std::this_thread::sleep_for(absl::ToChronoMilliseconds(3 * kIdleTransaction));
  });
  grpc::Status committed = client.Exec("COMMIT");
  EXPECT_TRUE(committed.ok()) << committed.error_message();
}

}  // namespace
}  // namespace qob::testing
