#pragma once
// A prepared statement, reusable until closed (also on destruction). Before each run the
// number of arguments is checked against the statement's (when the driver knows it).
//
// A statement of a DB is safe to use from many threads; it runs on whichever connection
// the pool gives, preparing itself there on first use, under the DB's retry policy.
// Close waits for the calls in progress; a connection still busy with its rows closes
// the statement when it is next taken.
//
// A statement of a Tx runs on the transaction's connection and ends with it: afterwards
// its calls give ErrTxDone.

#include <memory>
#include <string_view>

#include "sql/arg_list.h"
#include "sql/context.h"
#include "sql/error.h"
#include "sql/exec_result.h"
#include "sql/rows.h"

namespace qob::sql {

namespace detail {
class StmtState;
}

class Stmt {
 public:
  Stmt(Stmt&&) noexcept;
  Stmt& operator=(Stmt&&) noexcept;
  ~Stmt();

  Result<ExecResult> Exec(const ArgList& args = {});
  Result<ExecResult> Exec(const Context& ctx, const ArgList& args = {});
  Result<Rows> Query(const ArgList& args = {});
  Result<Rows> Query(const Context& ctx, const ArgList& args = {});
  Row QueryRow(const ArgList& args = {});
  Row QueryRow(const Context& ctx, const ArgList& args = {});

  // Calls after Close give "sql: statement is closed".
  Error Close();

 private:
  friend class DB;
  friend class Tx;
  explicit Stmt(std::unique_ptr<detail::StmtState> state);
  std::unique_ptr<detail::StmtState> state_;
};

}  // namespace qob::sql
