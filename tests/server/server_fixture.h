#pragma once
// qob-server running in-process on 127.0.0.1 with a picked port and a scratch data
// directory, and a client that talks to it through the generated stub.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "odbc.grpc.pb.h"
#include "server/server.h"

namespace qobserver::testing {

inline constexpr char kUser[] = "system";
inline constexpr char kPassword[] = "s3cret pass";

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct QueryResult {
  std::vector<odbc::v1::QueryResponse> responses;
  grpc::Status status;

  // Every row of every response, in order.
  std::vector<const odbc::v1::row*> rows() const;
};

// One client session: logs in on construction.
class Client {
 public:
  explicit Client(const std::string& address, const std::string& db_name = "master");

  grpc::Status Login(const std::string& user, const std::string& password,
                     const std::string& db_name, odbc::v1::authPacket* auth = nullptr);

  grpc::Status Exec(const std::string& statement, odbc::v1::ExecResponse* reply = nullptr);
  // Runs `statement` and fails the test when it fails.
  void MustExec(const std::string& statement);
  QueryResult Query(const std::string& statement, int batch_size = 10, int max_rows = -1);
  grpc::Status Begin(bool read_only, uint64_t* xact_id = nullptr);
  grpc::Status CloseQuery();
  grpc::Status Close();

  odbc::v1::QOBService::Stub& stub() { return *stub_; }
  odbc::v1::authPacket auth;

 private:
  std::unique_ptr<odbc::v1::QOBService::Stub> stub_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { server_.reset(); }

  const std::string& address() const { return server_->Address(); }

  ScratchDir data_;
  std::unique_ptr<QobServer> server_;
};

}  // namespace qobserver::testing
