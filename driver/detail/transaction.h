#pragma once
// A transaction on the server, ended by the statements "COMMIT" and "ROLLBACK".

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "driver/detail/connection.h"
#include "sql/driver.h"

namespace qob {

class Tx final : public sql::driver::Tx {
 public:
  Tx(Conn* owner, uint64_t xactId, XactOptions xactOpts)
      : conn(owner), id(xactId), options_(xactOpts) {}

  // ErrInvalidConn when the connection is gone or closed; otherwise what the server says
  // (ErrSessionLost when it no longer knows the session). Neither carries the transaction
  // number: the session knows its transaction. Either way the transaction has ended.
  sql::Error Commit() override;
  sql::Error Rollback() override;

  uint64_t ID() const { return id; }
  const XactOptions& Options() const { return options_; }

  // A transaction offers every operation of its connection, performed on it unchanged;
  // Close therefore closes the connection, not the transaction.
  sql::Result<std::unique_ptr<Tx>> Begin() { return conn->Begin(); }
  sql::Result<std::unique_ptr<sql::driver::Tx>> BeginTx(const sql::Context& ctx,
                                                        const sql::TxOptions& xactOpts) {
    return conn->BeginTx(ctx, xactOpts);
  }
  sql::Error Close() { return conn->Close(); }
  sql::Result<std::unique_ptr<sql::driver::ExecResult>> Exec(const sql::Context& ctx,
                                                             std::string_view statement,
                                                             std::span<const sql::Arg> args) {
    return conn->Exec(ctx, statement, args);
  }
  sql::Result<std::unique_ptr<sql::driver::Rows>> Query(const sql::Context& ctx,
                                                        std::string_view statement,
                                                        std::span<const sql::Arg> args) {
    return conn->Query(ctx, statement, args);
  }
  sql::Result<std::unique_ptr<sql::driver::Stmt>> Prepare(const sql::Context& ctx,
                                                          std::string_view statement) {
    return conn->Prepare(ctx, statement);
  }
  int64_t GetMaxPacketSize() const { return conn ? conn->GetMaxPacketSize() : 0; }
  bool IsClosed() const { return conn->IsClosed(); }
  void SetClosed() { conn->SetClosed(); }
  void SetNotClosed() { conn->SetNotClosed(); }
  bool IsActiveQuery() const { return conn->IsActiveQuery(); }
  void SetActiveQuery() { conn->SetActiveQuery(); }
  void SetNotActiveQuery() { conn->SetNotActiveQuery(); }
  grpc::Status CloseQuery(grpc::ClientContext* context, const odbc::v1::authPacket& request,
                          odbc::v1::CloseQueryResponse* response) {
    return conn->CloseQuery(context, request, response);
  }
  grpc::Status InitializeConnection(grpc::ClientContext* context,
                                    const odbc::v1::InitializationRequest& request,
                                    odbc::v1::authPacket* response) {
    return conn->InitializeConnection(context, request, response);
  }
  std::unique_ptr<grpc::ClientWriter<odbc::v1::LoadRequest>> Load(
      grpc::ClientContext* context, odbc::v1::LoadResponse* response) {
    return conn->Load(context, response);
  }

 private:
  sql::Error End(const char* statement);

  Conn* conn;            // shared with the access layer, not owned
  uint64_t id;           // the server's transaction number; kept, never sent
  XactOptions options_;  // as the caller asked; kept, never sent
};

}  // namespace qob
