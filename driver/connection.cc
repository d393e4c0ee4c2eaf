#include "driver/detail/connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "driver/detail/call.h"
#include "driver/detail/interpolate.h"
#include "driver/detail/result.h"
#include "driver/detail/rows.h"
#include "driver/detail/rpc.h"
#include "driver/detail/statement.h"
#include "driver/detail/transaction.h"
#include "driver/detail/watchdog.h"
#include "driver/errors.h"
#include "platform/utf8.h"
#include "protocol/call_order.h"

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

// The database a statement switches to, read as the server reads USE: two words, the
// first USE in any case, trailing semicolons ignored, a name in backquotes unquoted.
std::optional<std::string> UsedDatabase(std::string_view statement) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!statement.empty() && (isSpace(statement.back()) || statement.back() == ';')) {
    statement.remove_suffix(1);
  }
  std::vector<std::string_view> words;
  for (size_t i = 0; i < statement.size() && words.size() <= 2;) {
    while (i < statement.size() && isSpace(statement[i])) ++i;
    const size_t start = i;
    while (i < statement.size() && !isSpace(statement[i])) ++i;
    if (i > start) words.push_back(statement.substr(start, i - start));
  }
  if (words.size() != 2 || words[0].size() != 3) return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(words[0][i])) != "USE"[i]) return std::nullopt;
  }
  std::string_view name = words[1];
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    name = name.substr(1, name.size() - 2);
  }
  return std::string(name);
}

// The driver re-sends a call only when the server cannot have run it. qob-server answers
// UNAUTHENTICATED only for a session it did not know when the call arrived, so such a
// call ran nothing; a session stopped while the call ran is answered with another code,
// which is reported like any failure. gRPC itself re-sends only what never reached the
// server (its transparent retries).
bool SessionLost(const grpc::Status& status) {
  return status.error_code() == grpc::StatusCode::UNAUTHENTICATED;
}

// How long the call that cleans up after a cancelled one may take: it must not keep a
// caller who gave up (Ctrl-C at the shell) waiting on a server that does not answer.
constexpr std::chrono::milliseconds kCleanUpLimit(250);

// A connection unused this long may have lost its server meanwhile; how long a look at it
// takes when it has not (a closed one is seen within a fraction of this). The look costs
// about a millisecond more than its wait, so busy connections are spared it.
constexpr std::chrono::milliseconds kIdleBeforeLook(200);
constexpr std::chrono::milliseconds kLookAtChannel(1);

// What a statement does to the session's transaction, by its first keywords.
enum class XactEffect { kNone, kBegins, kEnds };

XactEffect XactEffectOf(std::string_view statement) {
  std::string words[3];
  size_t count = 0;
  for (size_t i = 0; i < statement.size() && count < 3;) {
    const char c = statement[i];
    if (statement.substr(i, 2) == "--") {
      i = statement.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (statement.substr(i, 2) == "/*") {
      i = statement.find("*/", i + 2);
      if (i == std::string_view::npos) break;
      i += 2;
    } else if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
      while (i < statement.size() &&
             (std::isalnum(static_cast<unsigned char>(statement[i])) || statement[i] == '_')) {
        words[count] += static_cast<char>(std::toupper(static_cast<unsigned char>(statement[i])));
        ++i;
      }
      ++count;
    } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else {
      break;  // anything else ends the keywords
    }
  }
  const std::string& first = words[0];
  if (first == "BEGIN" || first == "SAVEPOINT" || (first == "START" && words[1] == "TRANSACTION"))
    return XactEffect::kBegins;
  if (first == "COMMIT" || first == "END") return XactEffect::kEnds;
  // ROLLBACK [TRANSACTION] TO ... only goes back to a savepoint, inside the transaction.
  if (first == "ROLLBACK" && words[1] != "TO" && words[2] != "TO") return XactEffect::kEnds;
  return XactEffect::kNone;  // RELEASE too: the transaction goes on or ends by COMMIT
}

}  // namespace

Conn::Conn(std::shared_ptr<const Config> config, std::shared_ptr<grpc::Channel> channel)
    : cfg(std::move(config)),
      client(odbc::v1::QOBService::NewStub(channel)),
      channel_(std::move(channel)),
      queryMethod_("/odbc.v1.QOBService/Query", grpc::internal::RpcMethod::SERVER_STREAMING,
                   channel_),
      database_(cfg->DBName) {}

Conn::~Conn() = default;

sql::Error Conn::configureConnection(const sql::Context& ctx) {
  if (!auth) auth = std::make_unique<odbc::v1::authPacket>();
  odbc::v1::InitializationRequest request;
  request.set_username(cfg->User);
  request.set_password(cfg->Password);
  request.set_db_name(database_);
  // The server expects the packet present even when empty.
  request.mutable_auth();
  Call call(ctx, cfg->Timeout);
  odbc::v1::authPacket issued;
  grpc::Status outcome = InitializeConnection(call.context(), request, &issued);
  if (outcome.ok()) *auth = std::move(issued);
  return call.ErrorOf(outcome);
}

std::chrono::nanoseconds Conn::UnaryLimit() const {
  if (cfg->ReadTimeout <= std::chrono::nanoseconds::zero()) return {};
  return cfg->ReadTimeout + std::max(cfg->WriteTimeout, std::chrono::nanoseconds::zero());
}

template <class Send>
sql::Error Conn::InSession(const sql::Context& ctx, Send attempt) {
  Attempt first = attempt();
  if (!first.sessionLost) return first.err;
  if (inXact_) return ErrSessionLost;
  if (sql::Error err = configureConnection(ctx)) return err;
  return attempt().err;
}

void Conn::LookAtChannel() {
  const auto now = std::chrono::steady_clock::now();
  const bool idle = now - lastCall_ >= kIdleBeforeLook;
  lastCall_ = now;
  if (!idle || channel_->GetState(false) != GRPC_CHANNEL_READY) return;
  // gRPC's synchronous API reads a connection only while a call waits on it, so a server
  // that went away (killed, restarted) while the connection sat idle is noticed only
  // once the next call has been written to the dead socket, which then fails although
  // the server may be listening again. Watching the state for a moment lets gRPC read
  // the connection first: one found closed is replaced before the call goes out. The
  // look costs its wait only when nothing changed, and only after an idle spell.
  (void)channel_->WaitForStateChange(GRPC_CHANNEL_READY,
                                     std::chrono::system_clock::now() + kLookAtChannel);
}

void Conn::Order(grpc::ClientContext* call) { protocol::SetCallOrder(*call, ++lastOrder_); }

template <class Send>
sql::Error Conn::Unary(const sql::Context& ctx, Send send) {
  return InSession(ctx, [&] {
    LookAtChannel();
    Call call(ctx, UnaryLimit());
    Order(call.context());
    const grpc::Status outcome = send(call.context());
    return Attempt{call.ErrorOf(outcome), SessionLost(outcome)};
  });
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
  if (text.ok() && !platform::IsUtf8(*text))
    return sql::Error(sql::ErrorCode::kInvalidArgument, "statement is not valid UTF-8");
  return text;
}

sql::Result<std::string> Conn::interpolateParams(std::string_view statement,
                                                 std::span<const sql::Arg> args) const {
  return qob::interpolateParams(statement, args, {status, cfg->Loc, GetMaxPacketSize()});
}

sql::Result<std::unique_ptr<sql::driver::ExecResult>> Conn::Exec(const sql::Context& ctx,
                                                                 std::string_view statement,
                                                                 std::span<const sql::Arg> args) {
  if (IsClosed()) return RefuseClosed();
  sql::Result<std::string> text = CompleteStatement(statement, args, sql::ErrBadConn);
  if (!text.ok()) return text.error();
  sql::Result<Result> result = exec(ctx, std::move(*text));
  if (!result.ok()) return result.error();
  return std::unique_ptr<sql::driver::ExecResult>(std::make_unique<Result>(*result));
}

sql::Result<Result> Conn::exec(const sql::Context& ctx, std::string statement) {
  if (!client) return ErrInvalidConn;
  odbc::v1::ExecRequest request;
  request.set_statement(std::move(statement));
  odbc::v1::ExecResponse response;
  sql::Error err = Unary(ctx, [&](grpc::ClientContext* context) {
    *request.mutable_auth() = *auth;
    return client->Exec(context, request, &response);
  });
  // The transaction is known open however it began, so that a lost session inside it is
  // never taken for one outside. A BEGIN cut off by its caller may have run: counted as
  // open, it fails loudly later instead of letting statements slip outside it.
  switch (XactEffectOf(request.statement())) {
    case XactEffect::kBegins:
      if (!err || err == sql::ErrCanceled || err == sql::ErrDeadlineExceeded) inXact_ = true;
      break;
    case XactEffect::kEnds:
      if (!err || err == ErrSessionLost) inXact_ = false;
      break;
    case XactEffect::kNone:
      break;
  }
  if (err) return err;
  if (auto used = UsedDatabase(request.statement())) database_ = std::move(*used);
  return Result(response.affected_rows(), response.insert_id());
}

// ---- Queries ----------------------------------------------------------------------------

sql::Result<std::unique_ptr<sql::driver::Rows>> Conn::Query(const sql::Context& ctx,
                                                            std::string_view statement,
                                                            std::span<const sql::Arg> args) {
  return AsInterface<sql::driver::Rows>(query(ctx, statement, args));
}

sql::Result<std::unique_ptr<Rows>> Conn::query(const sql::Context& ctx, std::string_view statement,
                                               std::span<const sql::Arg> args) {
  if (IsClosed()) return RefuseClosed();
  if (IsActiveQuery())
    return sql::Error(sql::ErrorCode::kFailedPrecondition, "query already active");
  if (!client) return ErrInvalidConn;
  SetActiveQuery();
  sql::Result<std::string> text = CompleteStatement(statement, args, sql::ErrSkip);
  if (!text.ok()) {
    SetNotActiveQuery();
    return text.error();
  }
  odbc::v1::QueryRequest request;
  request.set_statement(std::move(*text));
  request.set_max_response_length(cfg->MaxRowCount);
  request.set_batch_size(cfg->FetchSize);
  odbc::v1::QueryResponse first;
  if (sql::Error err = InSession(ctx, [&] { return StartQuery(ctx, request, &first); })) {
    SetNotActiveQuery();
    // The caller gave up waiting, not the server: it may still be running the query.
    if (err == sql::ErrCanceled || err == sql::ErrDeadlineExceeded) (void)closeQuery(kCleanUpLimit);
    return err;
  }
  return std::make_unique<Rows>(queryResponseStream, std::move(first),
                                [this](bool done) { return CloseRows(done); });
}

Conn::Attempt Conn::StartQuery(const sql::Context& ctx, const odbc::v1::QueryRequest& request,
                               odbc::v1::QueryResponse* first) {
  odbc::v1::QueryRequest sent = request;
  *sent.mutable_auth() = *auth;
  LookAtChannel();
  // The query's context stays with its stream for as long as the rows are read.
  auto call = std::make_unique<Call>(ctx, std::chrono::nanoseconds::zero());
  Order(call->context());
  std::atomic<bool> sendTimedOut{false};
  std::unique_ptr<QueryReader> reader;
  {
    // Starting the call sends the request and waits until it is out.
    Watch watch(call->context(), cfg->WriteTimeout, &sendTimedOut);
    reader.reset(grpc::internal::ClientReaderFactory<ResponseSlot>::Create(
        channel_.get(), queryMethod_, call->context(), sent));
  }
  queryResponseStream =
      std::make_shared<QueryStream>(std::move(call), std::move(reader), cfg->ReadTimeout);
  // A call that could not start fails here too: the reader reports it on the first read.
  sql::Error err = queryResponseStream->Recv(first);
  if (err && sendTimedOut.load()) {
    err = RpcError(
        grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "request not sent within writeTimeout"));
  }
  return Attempt{err, err && queryResponseStream->SessionLost()};
}

sql::Error Conn::CloseRows(bool done) {
  if (!IsActiveQuery())
    return sql::Error(sql::ErrorCode::kFailedPrecondition, "query active but hasn't been closed");
  SetNotActiveQuery();
  queryResponseStream->Close();
  // A row set given up before its last batch leaves the query running on the server,
  // which would keep the session busy: tell the server to drop it. The connection stays
  // usable whatever that call gives. A closed session has nothing left to drop.
  if (done || IsClosed()) return {};
  // Cancelling the stream already stops the query on the server; this only makes sure.
  return closeQuery(kCleanUpLimit);
}

sql::Error Conn::closeQuery() { return closeQuery(UnaryLimit()); }

sql::Error Conn::closeQuery(std::chrono::nanoseconds limit) {
  // The caller's context may be what ended the query: this call has only its own bound.
  Call call(sql::Context::Background(), limit);
  odbc::v1::CloseQueryResponse response;
  return call.ErrorOf(CloseQuery(call.context(), *auth, &response));
}

sql::Error Conn::Ping(const sql::Context& ctx) {
  if (IsClosed()) return RefuseClosed();
  if (!client) return ErrInvalidConn;
  if (IsActiveQuery())
    return sql::Error(sql::ErrorCode::kFailedPrecondition, "query already active");
  odbc::v1::CloseQueryResponse response;
  return Unary(ctx, [&](grpc::ClientContext* context) {
    return client->CloseQuery(context, *auth, &response);
  });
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
  request.set_isolation_level(static_cast<int32_t>(options.isolation));
  request.set_read_only(options.readOnly);
  odbc::v1::XactResponse response;
  sql::Error err = Unary(ctx, [&](grpc::ClientContext* context) {
    *request.mutable_auth() = *auth;
    return client->Begin(context, request, &response);
  });
  if (err) {
    // The caller is told every time; the log only when Begin starts failing on this
    // connection, so that a caller retrying through an outage does not flood it.
    if (!beginFailing_) errLog().Print(err.message());
    beginFailing_ = true;
    // A Begin its caller cut off may have run: without this the session would go on
    // inside a transaction nobody ends. Bounded, and a ROLLBACK that finds none is fine.
    // Cut off by the caller or by readTimeout alike.
    if (err.code() == sql::ErrorCode::kCancelled || err.code() == sql::ErrorCode::kDeadlineExceeded)
      AbandonBegin();
    return err;
  }
  beginFailing_ = false;
  inXact_ = true;
  return std::make_unique<Tx>(this, response.xact_id(), options);
}

void Conn::AbandonBegin() {
  Call rollbackCall(sql::Context::Background(), kCleanUpLimit);
  Order(rollbackCall.context());
  odbc::v1::ExecRequest rollback;
  *rollback.mutable_auth() = *auth;
  rollback.set_statement("ROLLBACK");
  odbc::v1::ExecResponse ignored;
  const grpc::StatusCode code =
      client->Exec(rollbackCall.context(), rollback, &ignored).error_code();
  // Any answer of the server's own (OK, no transaction to roll back, no such session)
  // leaves no transaction behind.
  if (code != grpc::StatusCode::DEADLINE_EXCEEDED && code != grpc::StatusCode::CANCELLED &&
      code != grpc::StatusCode::UNAVAILABLE)
    return;
  // Unknown: a later statement might run inside a transaction nobody ends. The session is
  // closed (the server then rolls back whatever it holds) and so is the connection, which
  // the access layer replaces.
  SetClosed();
  Call closeCall(sql::Context::Background(), kCleanUpLimit);
  odbc::v1::CloseResponse ended;
  (void)client->Close(closeCall.context(), *auth, &ended);
}

sql::Result<std::unique_ptr<sql::driver::Stmt>> Conn::Prepare(const sql::Context&,
                                                              std::string_view statement) {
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
  Call call(sql::Context::Background(), UnaryLimit());
  odbc::v1::CloseResponse response;
  grpc::Status outcome = client ? client->Close(call.context(), *auth, &response) : NoClient();
  client.reset();
  return call.ErrorOf(outcome);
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
