/*
 * Checks the test double itself, by driving a FakeServer over a real gRPC channel through the
 * generated stub. The answers are scripted before any call is made. Login, Exec and Query then run
 * in turn, and last the recorded call names and requests are compared with what was sent.
 */
#include "tests/support/fake_server.h"

#include <memory>

#include <gmock/gmock.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <gtest/gtest.h>

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using namespace odbc::v1;

// One session through the raw stub: the script is played and every call recorded.
TEST(FakeServer, PlaysItsScriptAndRecordsTheCalls) {
  FakeServer server;
  server.AnswerExec(3, -1);
  // The final status comes after both batches, so the client must receive two messages before it
  // learns of DATA_LOSS.
  server.AnswerQuery({Batch().Table("t").Columns({{"a", INT64}}).Row({LittleEndian<int64_t>(5)}),
                      Batch().Row({std::nullopt}).Done()},
                     grpc::Status(grpc::StatusCode::DATA_LOSS, "cut"));
  auto stub = QOBService::NewStub(
      grpc::CreateChannel(server.Address(), grpc::InsecureChannelCredentials()));

  InitializationRequest login;
  login.set_username("u");
  authPacket auth;
  {
    grpc::ClientContext context;
    ASSERT_TRUE(stub->InitializeConnection(&context, login, &auth).ok());
  }
  EXPECT_EQ(auth.j_w_t(), server.IssuedAuth().j_w_t());

  ExecRequest exec;
  exec.set_statement("DELETE FROM t");
  ExecResponse result;
  {
    grpc::ClientContext context;
    ASSERT_TRUE(stub->Exec(&context, exec, &result).ok());
  }
  EXPECT_EQ(result.affected_rows(), 3);
  EXPECT_EQ(result.insert_id(), -1);

  // Unlike the two contexts above, this one sits in the test's own scope: it has to outlive the
  // reader streaming on it.
  grpc::ClientContext context;
  auto reader = stub->Query(&context, QueryRequest());
  QueryResponse response;
  ASSERT_TRUE(reader->Read(&response));
  EXPECT_EQ(response.resp_schema().column_name(0), "a");
  EXPECT_EQ(response.result_set(0).columns(0), LittleEndian<int64_t>(5));
  ASSERT_TRUE(reader->Read(&response));
  EXPECT_TRUE(response.done());
  // The only column is null, so bit 0 is set and the bitmap is the single byte 0x01.
  EXPECT_EQ(response.result_set(0).null_column_bitmap(), "\x01");
  // A false Read only says that the stream is over; the reason comes from Finish().
  EXPECT_FALSE(reader->Read(&response));
  EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::DATA_LOSS);

  EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Exec", "Query"));
  EXPECT_EQ(server.Requests<InitializationRequest>("InitializeConnection").at(0).username(), "u");
  EXPECT_EQ(server.Requests<ExecRequest>("Exec").at(0).statement(), "DELETE FROM t");
}

}  // namespace
}  // namespace qob::testing
