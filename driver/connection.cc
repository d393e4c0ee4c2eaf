#include "driver/connection.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "driver/errors.h"
#include "driver/interpolate.h"
#include "driver/result.h"
#include "driver/rows.h"
#include "driver/rpc.h"
#include "driver/statement.h"
#include "driver/transaction.h"
#include "platform/utf8.h"

namespace qob {

namespace {

// What the service operations give once Close has dropped the service client.
grpc::Status NoClient() {
  return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, ErrInvalidConn.message());
}

// A closed connection is reported to the log and to the access layer, which then
// discards the connection and retries elsewhere.
sql::Error RefuseClosed() {
  errLog().Print(ErrInvalidConn.message());
  return sql::ErrBadConn;
}

}  // namespace

Conn::Conn(std::shared_ptr<const Config> config, std::shared_ptr<grpc::Channel> channel)
    : cfg(std::move(config)), client(odbc::v1::QOBService::NewStub(std::move(channel))) {}

Conn::~Conn() = default;

sql::Error Conn::configureConnection() {
  if (!auth) auth = std::make_unique<odbc::v1::authPacket>();
  odbc::v1::InitializationRequest request;
  request.set_username(cfg->User);
  request.set_password(cfg->Password);
  request.set_db_name(cfg->DBName);
  // The server expects the packet present even when empty.
  *request.mutable_auth() = *auth;
  grpc::ClientContext context;
  odbc::v1::authPacket issued;
  grpc::Status outcome = InitializeConnection(&context, request, &issued);
  if (outcome.ok()) *auth = std::move(issued);
  return RpcError(outcome);
}

// ---- Statements -------------------------------------------------------------------------

sql::Result<std::string> Conn::CompleteStatement(std::string_view statement,
                                                 std::span<const sql::Arg> args,
                                                 const sql::Error& refusal) const {
  if (!args.empty() && !cfg->InterpolateParams) return refusal;
  sql::Result<std::string> text =
      args.empty() ? std::string(statement) : interpolateParams(statement, args);
  // The protocol carries statements as UTF-8 text, and the server could not read one
  // that is not: it would answer only that the call failed.
  if (text.ok() && !platform::IsUtf8(*text)) return sql::Error("statement is not valid UTF-8");
  return text;
}

sql::Result<std::string> Conn::interpolateParams(std::string_view statement,
                                                 std::span<const sql::Arg> args) const {
  return qob::interpolateParams(statement, args, {status, cfg->Loc, GetMaxPacketSize()});
}

sql::Result<std::unique_ptr<sql::driver::ExecResult>> Conn::Exec(std::string_view statement,
                                                                 std::span<const sql::Arg> args) {
  if (IsClosed()) return RefuseClosed();
  sql::Result<std::string> text = CompleteStatement(statement, args, sql::ErrBadConn);
  if (!text.ok()) return text.error();
  sql::Result<Result> result = exec(std::move(*text));
  if (!result.ok()) return result.error();
  return std::unique_ptr<sql::driver::ExecResult>(std::make_unique<Result>(*result));
}

sql::Result<Result> Conn::exec(std::string statement) {
  if (!client) return ErrInvalidConn;
  odbc::v1::ExecRequest request;
  *request.mutable_auth() = *auth;
  request.set_statement(std::move(statement));
  grpc::ClientContext context;
  odbc::v1::ExecResponse response;
  if (grpc::Status outcome = client->Exec(&context, request, &response); !outcome.ok()) {
    return RpcError(outcome);
  }
  return Result(response.affected_rows(), response.insert_id());
}

// ---- Queries ----------------------------------------------------------------------------

sql::Result<std::unique_ptr<sql::driver::Rows>> Conn::Query(std::string_view statement,
                                                            std::span<const sql::Arg> args) {
  return AsInterface<sql::driver::Rows>(query(statement, args));
}

sql::Result<std::unique_ptr<Rows>> Conn::query(std::string_view statement,
                                               std::span<const sql::Arg> args) {
  if (IsClosed()) return RefuseClosed();
  if (IsActiveQuery()) return sql::Error("query already active");
  if (!client) return ErrInvalidConn;
  SetActiveQuery();
  sql::Result<std::string> text = CompleteStatement(statement, args, sql::ErrSkip);
  if (!text.ok()) {
    SetNotActiveQuery();
    return text.error();
  }
  odbc::v1::QueryRequest request;
  *request.mutable_auth() = *auth;
  request.set_statement(std::move(*text));
  request.set_max_response_length(cfg->MaxRowCount);
  request.set_batch_size(cfg->FetchSize);
  auto context = std::make_unique<grpc::ClientContext>();
  std::unique_ptr<QueryReader> reader = client->Query(context.get(), request);
  queryResponseStream = std::make_shared<QueryStream>(std::move(context), std::move(reader));

  // A call that could not start fails here too: the reader reports it on the first read.
  odbc::v1::QueryResponse first;
  if (sql::Error err = queryResponseStream->Recv(&first)) {
    SetNotActiveQuery();
    return err;
  }
  return std::make_unique<Rows>(queryResponseStream, std::move(first),
                                [this](bool done) { return CloseRows(done); });
}

sql::Error Conn::CloseRows(bool done) {
  if (!IsActiveQuery()) return sql::Error("query active but hasn't been closed");
  SetNotActiveQuery();
  queryResponseStream->Close();
  // A row set given up before its last batch leaves the query running on the server,
  // which would keep the session busy: tell the server to drop it. The connection stays
  // usable whatever that call gives. A closed session has nothing left to drop.
  if (done || IsClosed()) return {};
  return closeQuery();
}

sql::Error Conn::closeQuery() {
  grpc::ClientContext context;
  odbc::v1::CloseQueryResponse response;
  return RpcError(CloseQuery(&context, *auth, &response));
}

// ---- Transactions and statements --------------------------------------------------------

sql::Result<std::unique_ptr<sql::driver::Tx>> Conn::BeginTx(const sql::Context& ctx,
                                                            const sql::TxOptions& options) {
  return AsInterface<sql::driver::Tx>(begin(ctx, options));
}

sql::Result<std::unique_ptr<Tx>> Conn::Begin() {
  return begin(sql::Context::Background(), DEFAULT_XACT_OPTIONS);
}

sql::Result<std::unique_ptr<Tx>> Conn::begin(const sql::Context& ctx, const XactOptions& options) {
  if (IsClosed()) return RefuseClosed();
  if (!client) return ErrInvalidConn;
  odbc::v1::XactRequest request;
  *request.mutable_auth() = *auth;
  request.set_isolation_level(static_cast<int32_t>(options.isolation));
  request.set_read_only(options.readOnly);

  grpc::ClientContext context;
  if (auto deadline = ctx.Deadline()) {
    // gRPC takes a wall-clock deadline: hand it the time left on the steady clock.
    const auto left = *deadline - sql::Context::Clock::now();
    context.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
  }
  // Declared after `context`, so unregistered (and waited for) before it goes away.
  sql::Context::Registration cancellation = ctx.OnCancel([&context] { context.TryCancel(); });
  odbc::v1::XactResponse response;
  if (grpc::Status outcome = client->Begin(&context, request, &response); !outcome.ok()) {
    sql::Error err = RpcError(outcome);
    errLog().Print(err.message());
    return err;
  }
  return std::make_unique<Tx>(this, response.xact_id(), options);
}

sql::Result<std::unique_ptr<sql::driver::Stmt>> Conn::Prepare(std::string_view statement) {
  // Every "?" counts, also inside quotes and comments: interpolation replaces them all.
  const auto placeholders = std::count(statement.begin(), statement.end(), '?');
  return std::unique_ptr<sql::driver::Stmt>(
      std::make_unique<Stmt>(this, std::string(statement), static_cast<int>(placeholders)));
}

// ---- Closing ----------------------------------------------------------------------------

sql::Error Conn::Close() {
  if (IsClosed()) return {};
  SetClosed();
  if (IsActiveQuery()) {
    if (sql::Error err = closeQuery()) {
      SetNotClosed();
      return err;
    }
  }
  grpc::ClientContext context;
  odbc::v1::CloseResponse response;
  grpc::Status outcome = client ? client->Close(&context, *auth, &response) : NoClient();
  client.reset();
  return RpcError(outcome);
}

// ---- The service's own operations -------------------------------------------------------

grpc::Status Conn::CloseQuery(grpc::ClientContext* context, const odbc::v1::authPacket& request,
                              odbc::v1::CloseQueryResponse* response) {
  return client ? client->CloseQuery(context, request, response) : NoClient();
}

grpc::Status Conn::InitializeConnection(grpc::ClientContext* context,
                                        const odbc::v1::InitializationRequest& request,
                                        odbc::v1::authPacket* response) {
  return client ? client->InitializeConnection(context, request, response) : NoClient();
}

std::unique_ptr<grpc::ClientWriter<odbc::v1::LoadRequest>> Conn::Load(
    grpc::ClientContext* context, odbc::v1::LoadResponse* response) {
  return client ? client->Load(context, response) : nullptr;
}

}  // namespace qob
