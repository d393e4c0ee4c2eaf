/*
 * Reads the same rows by two routes, the access layer and a bare gRPC stub, and counts them so
 * that a caller can tell a short stream from a full one. Stub calls need a session from
 * OpenStubSession first, because each request copies the auth packet its login returned. Both
 * readers give -1 on failure, even if some rows had already arrived.
 */
#include "bench/stream_paths.h"

#include <optional>

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include "protocol/channel.h"

namespace qob::bench {

namespace {
// Volatile, so the compiler has to keep the store and the sum that leads to it.
volatile uint64_t touchedSink;
}  // namespace

int64_t ReadThroughDriver(sql::DB& db, const std::string& query) {
  sql::Result<sql::Rows> result = db.Query(query);
  if (!result.ok()) return -1;
  sql::Rows& set = *result;
  // Holders made once per query, as a program reading a table would.
  std::optional<int64_t> id;
  std::optional<double> price;
  std::optional<std::string> name;
  std::optional<sql::Time> created;
  std::optional<int64_t> score;
  int64_t count = 0;
  while (set.Next()) {
    if (set.Scan(id, price, name, created, score)) return -1;
    ++count;
  }
  // Next gives false at the end of the rows and also after a failure; Err tells the two apart.
  if (set.Err()) return -1;
  return count;
}

std::unique_ptr<StubSession> OpenStubSession(const std::string& address) {
  auto session = std::make_unique<StubSession>();
  session->stub = odbc::v1::QOBService::NewStub(protocol::OpenChannel(address));
  odbc::v1::InitializationRequest login;
  login.set_username("bench");
  login.set_password("bench");
  login.set_db_name("bench");
  login.mutable_auth();
  grpc::ClientContext context;
  if (!session->stub->InitializeConnection(&context, login, &session->auth).ok()) return nullptr;
  return session;
}

int64_t ReadThroughStub(StubSession& session, int64_t rows, int batchSize) {
  odbc::v1::QueryRequest request;
  *request.mutable_auth() = session.auth;
  request.set_statement(std::to_string(rows));
  request.set_max_response_length(-1);
  request.set_batch_size(batchSize);
  grpc::ClientContext context;
  auto reader = session.stub->Query(&context, request);
  odbc::v1::QueryResponse response;
  int64_t count = 0;
  uint64_t touched = 0;
  // The one response object is reused for each message, so memory it already holds can serve the
  // next batch.
  while (reader->Read(&response)) {
    for (const odbc::v1::row& r : response.result_set()) {
      for (const std::string& column : r.columns()) {
        touched += column.size() + (column.empty() ? 0 : static_cast<unsigned char>(column[0]));
      }
      touched += r.null_column_bitmap().size();
      ++count;
    }
  }
  // Read also stops when the stream breaks, so only the final status shows whether the count is
  // complete.
  if (!reader->Finish().ok()) return -1;
  // Keeps the looks at the bytes from being optimised away.
  touchedSink = touched;
  return count;
}

bool ExecThroughStub(StubSession& session, const std::string& statement) {
  odbc::v1::ExecRequest request;
  *request.mutable_auth() = session.auth;
  request.set_statement(statement);
  // A ClientContext serves a single call, so each Exec makes its own.
  grpc::ClientContext context;
  odbc::v1::ExecResponse response;
  return session.stub->Exec(&context, request, &response).ok();
}

}  // namespace qob::bench
