#pragma once
// The state behind sql::Stmt. Internal to the access layer.

#include <memory>
#include <span>
#include <string_view>

#include "sql/context.h"
#include "sql/detail/rows_state.h"
#include "sql/exec_result.h"

namespace qob::sql::detail {

class Pool;
class TxSession;

class StmtState {
 public:
  virtual ~StmtState() = default;
  virtual Result<ExecResult> Exec(const Context& ctx, std::span<const Arg> args) = 0;
  virtual Result<std::unique_ptr<RowsState>> Query(const Context& ctx,
                                                   std::span<const Arg> args) = 0;
  virtual Error Close() = 0;
};

// A statement of the DB: prepared on one connection now, and again on any other
// connection that later runs it.
Result<std::unique_ptr<StmtState>> PrepareOnPool(const std::shared_ptr<Pool>& pool,
                                                 const Context& ctx, std::string_view query);

// A statement of a transaction, prepared on its connection as statement `id`.
std::unique_ptr<StmtState> NewTxStmt(std::shared_ptr<TxSession> session, uint64_t id);

}  // namespace qob::sql::detail
