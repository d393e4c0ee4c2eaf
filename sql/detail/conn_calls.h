#pragma once
// The statement paths that DB, Tx and Stmt share. Internal to the access layer.

#include <memory>
#include <span>
#include <string_view>

#include "sql/context.h"
#include "sql/detail/pool.h"
#include "sql/detail/rows_state.h"
#include "sql/driver.h"
#include "sql/exec_result.h"
#include "sql/value.h"

namespace qob::sql::detail {

// A driver's row set, with the statement made for it when the driver declined the direct
// path; that statement is closed after the rows.
struct DriverQuery {
  std::unique_ptr<driver::Rows> rows;
  std::unique_ptr<driver::Stmt> fallback;
};

// The driver's direct path first; on ErrSkip the statement is prepared and run on the
// same connection. `ctx` reaches every driver call.
Result<ExecResult> ExecOn(const Context& ctx, driver::Conn& conn, std::string_view query,
                          std::span<const Arg> args);
Result<DriverQuery> QueryOn(const Context& ctx, driver::Conn& conn, std::string_view query,
                            std::span<const Arg> args);

Result<std::unique_ptr<driver::Stmt>> PrepareOn(const Context& ctx, driver::Conn& conn,
                                                std::string_view query);

// Run a prepared statement, refusing an argument count that it does not take.
Result<ExecResult> ExecStatement(const Context& ctx, driver::Stmt& stmt, std::span<const Arg> args);
Result<std::unique_ptr<driver::Rows>> QueryStatement(const Context& ctx, driver::Stmt& stmt,
                                                     std::span<const Arg> args);

// Rows that give their pooled connection back when they close.
std::unique_ptr<RowsState> PooledRows(Context ctx, DriverQuery query, PooledConn conn);

// A driver object that a driver claimed to have made but did not give, as an error.
template <class T>
Result<std::unique_ptr<T>> Required(Result<std::unique_ptr<T>> made, const char* what) {
  if (made.ok() && !*made)
    return Error(ErrorCode::kInternal, std::string("sql: driver gave no ") + what);
  return made;
}

}  // namespace qob::sql::detail
