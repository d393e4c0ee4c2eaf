/*
 * Drives the server through its generated gRPC stub, turning each call into one request and
 * handing back the status for the test to judge. Construction logs in and stores the returned
 * credential in `auth`; later requests copy or send that field as it stands at the time, so
 * replacing it changes which session they act for. Query gathers the whole stream before
 * returning.
 */
#include "tests/support/stub_client.h"

#include "protocol/channel.h"
#include "tests/support/account.h"

namespace qob::testing {

std::vector<const odbc::v1::row*> QueryResult::rows() const {
  // The pointers refer into `responses`, so they hold only while this QueryResult lives and its
  // responses are left unchanged.
  std::vector<const odbc::v1::row*> all;
  for (const auto& response : responses)
    for (const auto& row : response.result_set()) all.push_back(&row);
  return all;
}

Client::Client(const std::string& address, const std::string& dbName)
    : Client(protocol::OpenChannel(address), dbName) {}

Client::Client(std::shared_ptr<grpc::Channel> channel, const std::string& dbName)
    : stub_(odbc::v1::QOBService::NewStub(std::move(channel))) {
  // EXPECT, because ASSERT returns from the function and cannot be used in a constructor. A failed
  // login is recorded, yet the object is still built.
  grpc::Status status = Login(kUser, kPassword, dbName, &auth);
  EXPECT_TRUE(status.ok()) << status.error_message();
}

grpc::Status Client::Login(const std::string& user, const std::string& password,
                           const std::string& dbName, odbc::v1::authPacket* out) {
  odbc::v1::InitializationRequest request;
  request.set_username(user);
  request.set_password(password);
  request.set_db_name(dbName);
  // Marks the auth submessage as present while leaving it empty, since no credential exists yet.
  request.mutable_auth();
  grpc::ClientContext context;
  odbc::v1::authPacket reply;
  grpc::Status status = stub_->InitializeConnection(&context, request, &reply);
  // Copied whatever the status, so a failed login also overwrites `out`.
  if (out != nullptr) *out = reply;
  return status;
}

grpc::Status Client::Exec(const std::string& statement, odbc::v1::ExecResponse* reply) {
  grpc::ClientContext context;
  return Exec(context, statement, reply);
}

// gRPC allows a ClientContext to serve one call only, so pass a fresh one each time.
grpc::Status Client::Exec(grpc::ClientContext& context, const std::string& statement,
                          odbc::v1::ExecResponse* reply) {
  odbc::v1::ExecRequest request;
  *request.mutable_auth() = auth;
  request.set_statement(statement);
  odbc::v1::ExecResponse ignored;
  return stub_->Exec(&context, request, reply != nullptr ? reply : &ignored);
}

void Client::MustExec(const std::string& statement) {
  grpc::Status status = Exec(statement);
  // ASSERT leaves only this function; the calling test continues past the failure.
  ASSERT_TRUE(status.ok()) << statement << ": " << status.error_message();
}

QueryResult Client::Query(const std::string& statement, int batchSize, int maxRows) {
  odbc::v1::QueryRequest request;
  *request.mutable_auth() = auth;
  request.set_statement(statement);
  request.set_batch_size(batchSize);
  request.set_max_response_length(maxRows);
  grpc::ClientContext context;
  auto reader = stub_->Query(&context, request);
  QueryResult result;
  odbc::v1::QueryResponse response;
  while (reader->Read(&response)) result.responses.push_back(response);
  // Read returns false both at the end and on error; Finish tells which. Responses received before
  // an error are kept.
  result.status = reader->Finish();
  return result;
}

grpc::Status Client::Begin(bool readOnly, uint64_t* xactId) {
  odbc::v1::XactRequest request;
  *request.mutable_auth() = auth;
  request.set_isolation_level(1);
  request.set_read_only(readOnly);
  grpc::ClientContext context;
  odbc::v1::XactResponse reply;
  grpc::Status status = stub_->Begin(&context, request, &reply);
  if (xactId != nullptr) *xactId = reply.xact_id();
  return status;
}

grpc::Status Client::CloseQuery() {
  grpc::ClientContext context;
  odbc::v1::CloseQueryResponse reply;
  return stub_->CloseQuery(&context, auth, &reply);
}

grpc::Status Client::Close() {
  grpc::ClientContext context;
  odbc::v1::CloseResponse reply;
  return stub_->Close(&context, auth, &reply);
}

}  // namespace qob::testing
