#pragma once
// The state behind sql::Tx, shared with its row sets and statements. Internal to the
// access layer.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "sql/detail/pool.h"
#include "sql/detail/rows_state.h"
#include "sql/driver.h"
#include "sql/exec_result.h"

namespace qob::sql::detail {

class TxSession : public std::enable_shared_from_this<TxSession> {
 public:
  TxSession(PooledConn conn, std::unique_ptr<driver::Tx> tx)
      : conn_(std::move(conn)), tx_(std::move(tx)) {}

  // Closes the open row sets, commits or rolls back, closes the statements and gives the
  // connection back. ErrTxDone once ended.
  Error End(bool commit);

  // A call whose context is already done gives the context's error and sends nothing.
  Result<ExecResult> Exec(const Context& ctx, std::string_view query, std::span<const Arg> args);
  Result<std::unique_ptr<RowsState>> Query(const Context& ctx, std::string_view query,
                                           std::span<const Arg> args);

  // Statements live in the session, by id, so that the end of the transaction can close them.
  Result<uint64_t> Prepare(const Context& ctx, std::string_view query);
  Result<ExecResult> ExecStatement(const Context& ctx, uint64_t id, std::span<const Arg> args);
  Result<std::unique_ptr<RowsState>> QueryStatement(const Context& ctx, uint64_t id,
                                                    std::span<const Arg> args);
  Error CloseStatement(uint64_t id);

 private:
  // Remembers a bad connection, so that the end discards it rather than pooling it.
  template <class T>
  T Noted(T outcome);
  Result<std::unique_ptr<RowsState>> Track(const Context& ctx,
                                           Result<std::unique_ptr<driver::Rows>> rows,
                                           std::unique_ptr<driver::Stmt> fallback);
  void RowsClosed(RowsState& rows, Error err);
  driver::Stmt* Statement(uint64_t id);

  PooledConn conn_;
  std::unique_ptr<driver::Tx> tx_;
  bool done_ = false;
  bool connBad_ = false;
  std::vector<RowsState*> openRows_;  // each deregisters itself when it closes
  std::map<uint64_t, std::unique_ptr<driver::Stmt>> statements_;
  uint64_t nextStatementId_ = 1;
};

// What sql::Tx holds: the session, which its row sets and statements share.
class TxState {
 public:
  explicit TxState(std::shared_ptr<TxSession> shared) : session(std::move(shared)) {}
  const std::shared_ptr<TxSession> session;
};

}  // namespace qob::sql::detail
