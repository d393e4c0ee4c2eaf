#pragma once
// A transaction: one connection, kept from BeginTx until Commit or Rollback, which end
// the transaction's open row sets first (their Err gives ErrTxDone, so that rows cut
// short do not pass for rows read to the end) and close its statements after, then give
// the connection back (or discard it when it proved bad). A Tx, with its row sets and
// statements, serves one thread at a time.

#include <memory>
#include <string_view>

#include "sql/arg_list.h"
#include "sql/context.h"
#include "sql/error.h"
#include "sql/exec_result.h"
#include "sql/rows.h"
#include "sql/stmt.h"

namespace qob::sql {

namespace detail {
class TxState;
}

class Tx {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  ~Tx();  // rolls back unless committed or rolled back

  Error Commit();    // ErrTxDone when already ended
  Error Rollback();  // ErrTxDone when already ended

  // On the transaction's connection, with the same skip fallback as DB; ErrTxDone once
  // ended. Bad connections are not retried here: the transaction lives on its connection.
  // A context ends the call (and a row set, while it is read) as DB's calls do; a call
  // made with a context already done gives its error and sends nothing.
  Result<ExecResult> Exec(std::string_view query, const ArgList& args = {});
  Result<ExecResult> Exec(const Context& ctx, std::string_view query, const ArgList& args = {});
  Result<Rows> Query(std::string_view query, const ArgList& args = {});
  Result<Rows> Query(const Context& ctx, std::string_view query, const ArgList& args = {});
  Row QueryRow(std::string_view query, const ArgList& args = {});
  Row QueryRow(const Context& ctx, std::string_view query, const ArgList& args = {});
  Result<Stmt> Prepare(std::string_view query);
  Result<Stmt> Prepare(const Context& ctx, std::string_view query);

 private:
  friend class DB;
  explicit Tx(std::unique_ptr<detail::TxState> state);
  std::unique_ptr<detail::TxState> state_;
};

}  // namespace qob::sql
