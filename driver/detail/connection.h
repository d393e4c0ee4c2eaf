#pragma once
// One server session over one RPC channel.
//
// Every call that talks to the server takes the caller's context: its deadline becomes
// the call's, its cancellation cancels the call, and a call it ended gives
// sql::ErrCanceled or sql::ErrDeadlineExceeded. A query's stream keeps the context of the
// query until its row set closes. The DSN's readTimeout bounds the wait for each answer
// and each streamed response, writeTimeout the sending of a query, timeout the login.
//
// The driver re-sends a call only when the server cannot have run it. A call the server
// refuses because it did not know the session when the call came (it restarted, or the
// session expired) was not run: outside a transaction the connection logs in again, in
// the database it was last switched to with USE, and sends the call once more. Inside a
// transaction the call, and every later call of that transaction, gives ErrSessionLost:
// the transaction is gone with the session. A transaction is open from a successful
// Begin or a statement that begins one (BEGIN, START TRANSACTION, SAVEPOINT) until
// Commit, Rollback or a statement that ends one (COMMIT, END, ROLLBACK but not ROLLBACK
// TO). Every other failure, a session stopped while the call ran included, is given back
// and never re-sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/impl/rpc_method.h>

#include "driver/detail/query_stream.h"
#include "driver/dsn.h"
#include "odbc.grpc.pb.h"
#include "sql/driver.h"

namespace qob {

class Result;
class Rows;
class Stmt;  // NOLINT(bugprone-forward-declaration-namespace): qob::Stmt, statement.h
class Tx;

// The transaction options the access layer passes on: isolation level and read-only flag.
using XactOptions = sql::TxOptions;

// What Begin asks for when its caller says nothing.
inline constexpr XactOptions DEFAULT_XACT_OPTIONS{sql::IsolationLevel::ReadUncommitted, false};

class Conn final : public sql::driver::Conn, public sql::driver::Pinger {
 public:
  // Not logged in yet: configureConnection does that.
  Conn(std::shared_ptr<const Config> config, std::shared_ptr<grpc::Channel> channel);
  ~Conn() override;

  // The login: keeps the session's authPacket for every later request. Logs in to the
  // database last selected (the DSN's until a USE succeeds).
  sql::Error configureConnection(const sql::Context& ctx = sql::Context::Background());

  // -- The access layer's operations.
  sql::Result<std::unique_ptr<sql::driver::ExecResult>> Exec(
      const sql::Context& ctx, std::string_view statement, std::span<const sql::Arg> args) override;
  sql::Result<std::unique_ptr<sql::driver::Rows>> Query(const sql::Context& ctx,
                                                        std::string_view statement,
                                                        std::span<const sql::Arg> args) override;
  sql::Result<std::unique_ptr<sql::driver::Tx>> BeginTx(const sql::Context& ctx,
                                                        const sql::TxOptions& options) override;
  // Never fails and sends nothing.
  sql::Result<std::unique_ptr<sql::driver::Stmt>> Prepare(const sql::Context& ctx,
                                                          std::string_view statement) override;
  // Ends the session (CloseQuery first while a query is open); a second Close does nothing.
  sql::Error Close() override;
  // Checks the session with CloseQuery, the one call that only looks the session up: it
  // runs no statement and starts nothing, and on an idle session it drops nothing. A lost
  // session is recovered as for any call. Refused while this connection's query is open,
  // which CloseQuery would end.
  sql::Error Ping(const sql::Context& ctx) override;

  // A transaction with the default options, for the driver's own Tx::Begin.
  sql::Result<std::unique_ptr<Tx>> Begin();
  // One Exec call with the statement as it is.
  sql::Result<Result> exec(const sql::Context& ctx, std::string statement);
  // The transaction begun on this connection has ended, one way or the other.
  void EndXact() { inXact_ = false; }
  // One CloseQuery call: the server gives up the session's running query.
  sql::Error closeQuery();
  // The same within `limit` (zero: no bound).
  sql::Error closeQuery(std::chrono::nanoseconds limit);
  sql::Result<std::string> interpolateParams(std::string_view statement,
                                             std::span<const sql::Arg> args) const;

  int64_t GetMaxPacketSize() const { return cfg->MaxAllowedPacket; }
  bool IsClosed() const { return closed.load() != 0; }
  void SetClosed() { closed.store(1); }
  void SetNotClosed() { closed.store(0); }
  bool IsActiveQuery() const { return activeQuery.load() != 0; }
  void SetActiveQuery() { activeQuery.store(1); }
  void SetNotActiveQuery() { activeQuery.store(0); }

  // -- The service's own operations, passed through unchanged. Once Close has dropped the
  //    service client they fail with FAILED_PRECONDITION (Load gives null).
  grpc::Status CloseQuery(grpc::ClientContext* context, const odbc::v1::authPacket& request,
                          odbc::v1::CloseQueryResponse* response);
  grpc::Status InitializeConnection(grpc::ClientContext* context,
                                    const odbc::v1::InitializationRequest& request,
                                    odbc::v1::authPacket* response);
  std::unique_ptr<grpc::ClientWriter<odbc::v1::LoadRequest>> Load(grpc::ClientContext* context,
                                                                  odbc::v1::LoadResponse* response);

 private:
  // Query and BeginTx with the driver's own types. Their names are the driver's
  // contract; private, so that a caller outside the driver sees one name for each
  // operation (Query, BeginTx) and only a statement reaches the concrete row set.
  friend class Stmt;
  sql::Result<std::unique_ptr<Rows>> query(const sql::Context& ctx, std::string_view statement,
                                           std::span<const sql::Arg> args);
  sql::Result<std::unique_ptr<Tx>> begin(const sql::Context& ctx, const XactOptions& options);

  // The text to send: the statement as given, or completed with its arguments. While
  // interpolation is off a statement with arguments gets `refusal`.
  sql::Result<std::string> CompleteStatement(std::string_view statement,
                                             std::span<const sql::Arg> args,
                                             const sql::Error& refusal) const;
  // What closing a row set of this connection does; `done` tells whether its current
  // batch was the last one.
  sql::Error CloseRows(bool done);

  // One attempt of a call: its error, and whether the server no longer knew the session.
  struct Attempt {
    sql::Error err;
    bool sessionLost = false;
  };
  // Runs `attempt` (which sends the current authPacket) under the recovery rule above.
  template <class Send>
  sql::Error InSession(const sql::Context& ctx, Send attempt);
  // One unary call: `send(context)` gives the call's status.
  template <class Send>
  sql::Error Unary(const sql::Context& ctx, Send send);
  // Starts the query of `request` and receives its first response.
  Attempt StartQuery(const sql::Context& ctx, const odbc::v1::QueryRequest& request,
                     odbc::v1::QueryResponse* first);
  // How long a unary call may take: readTimeout for the answer plus writeTimeout for the
  // request, when readTimeout is set; otherwise no bound.
  std::chrono::nanoseconds UnaryLimit() const;
  // Before a call: after an idle spell, gives gRPC a moment to notice a connection the
  // server closed meanwhile, so that the call goes out on a fresh one.
  void LookAtChannel();
  // Numbers `call` after every call sent before it, so that the server never runs it
  // after a later one.
  void Order(grpc::ClientContext* call);
  // After a Begin its caller cut off, which the server may have run: rolls back, or when
  // that does not get an answer in time, closes the session and the connection.
  void AbandonBegin();

  std::shared_ptr<const Config> cfg;
  uint16_t status = 0;  // no operation sets a flag; interpolation reads it
  std::atomic<uint32_t> closed{0};
  std::unique_ptr<odbc::v1::QOBService::Stub> client;  // dropped by Close
  std::unique_ptr<odbc::v1::authPacket> auth;
  std::atomic<uint32_t> activeQuery{0};
  std::shared_ptr<QueryStream> queryResponseStream;  // of the latest query

  std::shared_ptr<grpc::Channel> channel_;  // the stub's; queries are read through it
  grpc::internal::RpcMethod queryMethod_;
  std::string database_;  // selected by the login or the latest successful USE
  bool inXact_ = false;   // a transaction begun by begin or a statement has not ended yet
  std::chrono::steady_clock::time_point lastCall_;  // when the latest call started
  uint64_t lastOrder_ = 0;                          // the number of the latest call
  bool beginFailing_ = false;  // the latest Begin call failed, and the log has been told
};

}  // namespace qob
