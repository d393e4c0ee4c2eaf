#pragma once
// A client of qob-server through the generated stub, for tests of the server itself and
// of what a client can do to it.

#include <memory>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "odbc.grpc.pb.h"

namespace qob::testing {

struct QueryResult {
  std::vector<odbc::v1::QueryResponse> responses;
  grpc::Status status;

  // Every row of every response, in order.
  std::vector<const odbc::v1::row*> rows() const;
};

// One client session: logs in as kUser on construction. Calls carry `auth`, which a test
// may replace to act with another session's credential.
class Client {
 public:
  explicit Client(const std::string& address, const std::string& dbName = "master");
  // Over `channel`, for a client that needs a connection of its own.
  explicit Client(std::shared_ptr<grpc::Channel> channel, const std::string& dbName = "master");

  grpc::Status Login(const std::string& user, const std::string& password,
                     const std::string& dbName, odbc::v1::authPacket* auth = nullptr);

  grpc::Status Exec(const std::string& statement, odbc::v1::ExecResponse* reply = nullptr);
  // Over `context`, which may carry a deadline or be cancelled from another thread.
  grpc::Status Exec(grpc::ClientContext& context, const std::string& statement,
                    odbc::v1::ExecResponse* reply = nullptr);
  // Runs `statement` and fails the test when it fails.
  void MustExec(const std::string& statement);
  QueryResult Query(const std::string& statement, int batchSize = 10, int maxRows = -1);
  grpc::Status Begin(bool readOnly, uint64_t* xactId = nullptr);
  grpc::Status CloseQuery();
  grpc::Status Close();

  odbc::v1::QOBService::Stub& stub() { return *stub_; }
  odbc::v1::authPacket auth;

 private:
  std::unique_ptr<odbc::v1::QOBService::Stub> stub_;
};

}  // namespace qob::testing
