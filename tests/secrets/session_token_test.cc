// qob-server's session credentials: random in every byte, never repeated, bound to the
// session that got them, and dead once that session is closed.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "odbc.grpc.pb.h"
#include "protocol/channel.h"
#include "tests/faults/in_process_server.h"
#include "tests/faults/programs.h"

namespace qob::hardening {
namespace {

using grpc::StatusCode;
using odbc::v1::authPacket;

class SessionTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = StartInProcess(dir_.path());
    ASSERT_NE(server_, nullptr);
    stub_ = odbc::v1::QOBService::NewStub(protocol::OpenChannel(server_->Address()));
  }

  authPacket Login() {
    odbc::v1::InitializationRequest request;
    request.set_username(kUser);
    request.set_password(kPassword);
    request.set_db_name("master");
    grpc::ClientContext context;
    authPacket auth;
    grpc::Status status = stub_->InitializeConnection(&context, request, &auth);
    EXPECT_TRUE(status.ok()) << status.error_message();
    return auth;
  }

  StatusCode Exec(const authPacket& auth) {
    odbc::v1::ExecRequest request;
    *request.mutable_auth() = auth;
    request.set_statement("SELECT 1");
    grpc::ClientContext context;
    odbc::v1::ExecResponse reply;
    return stub_->Exec(&context, request, &reply).error_code();
  }

  StatusCode Query(const authPacket& auth) {
    odbc::v1::QueryRequest request;
    *request.mutable_auth() = auth;
    request.set_statement("SELECT 1");
    grpc::ClientContext context;
    auto reader = stub_->Query(&context, request);
    odbc::v1::QueryResponse response;
    while (reader->Read(&response)) {
    }
    return reader->Finish().error_code();
  }

  StatusCode Close(const authPacket& auth) {
    grpc::ClientContext context;
    odbc::v1::CloseResponse reply;
    return stub_->Close(&context, auth, &reply).error_code();
  }

  ScratchDir dir_;
  std::unique_ptr<qobserver::QobServer> server_;
  std::unique_ptr<odbc::v1::QOBService::Stub> stub_;
};

TEST_F(SessionTokens, EveryByteIsRandomAndNoneRepeats) {
  constexpr int kLogins = 64;
  std::vector<authPacket> issued;
  for (int i = 0; i < kLogins; ++i) issued.push_back(Login());

  std::set<std::string> uuids, tokens;
  for (const authPacket& auth : issued) {
    uuids.insert(auth.u_u_i_d());
    tokens.insert(auth.j_w_t());
    EXPECT_EQ(auth.u_u_i_d().size(), 16u);
    EXPECT_EQ(auth.j_w_t().size(), issued[0].j_w_t().size());
  }
  EXPECT_EQ(uuids.size(), static_cast<size_t>(kLogins));
  EXPECT_EQ(tokens.size(), static_cast<size_t>(kLogins));

  // A credential made from a counter, a clock or the login id keeps some positions the
  // same from one login to the next; random ones differ somewhere at every position
  // (a fixed position among 64 random values has odds below 1 in 2^200).
  auto everyPositionVaries = [&](auto field, const char* name) {
    const std::string first = field(issued[0]);
    for (size_t at = 0; at < first.size(); ++at) {
      bool varies = false;
      for (const authPacket& auth : issued) varies |= field(auth)[at] != first[at];
      EXPECT_TRUE(varies) << name << " keeps byte " << at << " fixed";
    }
  };
  everyPositionVaries([](const authPacket& a) { return a.u_u_i_d(); }, "u_u_i_d");
  everyPositionVaries([](const authPacket& a) { return a.j_w_t(); }, "j_w_t");
  EXPECT_GE(issued[0].j_w_t().size(), 32u);  // at least 128 bits, even if written as hex
}

TEST_F(SessionTokens, ACredentialServesOnlyItsOwnLiveSession) {
  const authPacket first = Login();
  const authPacket second = Login();

  // Halves of two real credentials do not make a third.
  authPacket mixed = first;
  mixed.set_j_w_t(second.j_w_t());
  EXPECT_EQ(Exec(mixed), StatusCode::UNAUTHENTICATED);
  mixed = first;
  mixed.set_u_u_i_d(second.u_u_i_d());
  EXPECT_EQ(Exec(mixed), StatusCode::UNAUTHENTICATED);
  mixed = second;
  mixed.set_login_id(first.login_id());
  EXPECT_EQ(Exec(mixed), StatusCode::UNAUTHENTICATED);

  // Once closed, the first credential is refused for everything, and the other session
  // is untouched.
  ASSERT_EQ(Close(first), StatusCode::OK);
  EXPECT_EQ(Exec(first), StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(Query(first), StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(Close(first), StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(Exec(second), StatusCode::OK);
  EXPECT_EQ(Query(second), StatusCode::OK);
  // Nor does a new login bring it back.
  const authPacket third = Login();
  EXPECT_NE(third.login_id(), first.login_id());
  EXPECT_EQ(Exec(first), StatusCode::UNAUTHENTICATED);
}

}  // namespace
}  // namespace qob::hardening
