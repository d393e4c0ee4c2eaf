#pragma once
// One server session over one RPC channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include "driver/dsn.h"
#include "driver/query_stream.h"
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

class Conn final : public sql::driver::Conn {
 public:
  // Not logged in yet: configureConnection does that.
  Conn(std::shared_ptr<const Config> config, std::shared_ptr<grpc::Channel> channel);
  ~Conn() override;

  // The login: keeps the session's authPacket for every later request.
  sql::Error configureConnection();

  // -- The access layer's operations.
  sql::Result<std::unique_ptr<sql::driver::ExecResult>> Exec(
      std::string_view statement, std::span<const sql::Arg> args) override;
  sql::Result<std::unique_ptr<sql::driver::Rows>> Query(std::string_view statement,
                                                        std::span<const sql::Arg> args) override;
  sql::Result<std::unique_ptr<sql::driver::Tx>> BeginTx(const sql::Context& ctx,
                                                        const sql::TxOptions& options) override;
  // Never fails and sends nothing.
  sql::Result<std::unique_ptr<sql::driver::Stmt>> Prepare(std::string_view statement) override;
  // Ends the session (CloseQuery first while a query is open); a second Close does nothing.
  sql::Error Close() override;

  // -- The same with the driver's own types, for statements and transactions.
  sql::Result<std::unique_ptr<Rows>> query(std::string_view statement,
                                           std::span<const sql::Arg> args);
  sql::Result<std::unique_ptr<Tx>> Begin();
  // The caller's context reaches the Begin call: its deadline and its cancellation.
  sql::Result<std::unique_ptr<Tx>> begin(const sql::Context& ctx, const XactOptions& options);
  // One Exec call with the statement as it is.
  sql::Result<Result> exec(std::string statement);
  // One CloseQuery call: the server gives up the session's running query.
  sql::Error closeQuery();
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
  // The text to send: the statement as given, or completed with its arguments. While
  // interpolation is off a statement with arguments gets `refusal`.
  sql::Result<std::string> CompleteStatement(std::string_view statement,
                                             std::span<const sql::Arg> args,
                                             const sql::Error& refusal) const;
  // What closing a row set of this connection does; `done` tells whether its current
  // batch was the last one.
  sql::Error CloseRows(bool done);

  std::shared_ptr<const Config> cfg;
  uint16_t status = 0;  // no operation sets a flag; interpolation reads it
  std::atomic<uint32_t> closed{0};
  std::unique_ptr<odbc::v1::QOBService::Stub> client;  // dropped by Close
  std::unique_ptr<odbc::v1::authPacket> auth;
  std::atomic<uint32_t> activeQuery{0};
  std::shared_ptr<QueryStream> queryResponseStream;  // of the latest query
};

}  // namespace qob
