/*
 * Runs statements on a driver connection, directly when the driver can and otherwise through a
 * prepared statement. ExecOn and QueryOn try the connection first and take ErrSkip as the signal
 * to prepare, run and clean up. An exec is reduced to its two numbers at once, while a query hands
 * on live rows, together with the statement they came from, and PooledRows ties those to the
 * pooled connection.
 */
#include "sql/detail/conn_calls.h"

#include <string>

namespace qob::sql::detail {
namespace {

// A negative NumInput means the count is not known, and the check is passed. Otherwise the numbers
// must match: 2 wanted and 3 given is an error. An empty Error tests false, which the callers rely
// on.
Error CheckArgCount(driver::Stmt& stmt, std::span<const Arg> args) {
  const int want = stmt.NumInput();
  if (want < 0 || static_cast<size_t>(want) == args.size()) return {};
  return Error(ErrorCode::kInvalidArgument, "sql: expected " + std::to_string(want) +
                                                " arguments, got " + std::to_string(args.size()));
}

// Read while the connection is still held: the caller may keep the numbers long after the
// driver's result and its connection are gone.
ExecResult Outcome(driver::ExecResult& result) {
  return ExecResult(result.LastInsertId(), result.RowsAffected());
}

}  // namespace

Result<std::unique_ptr<driver::Stmt>> PrepareOn(const Context& ctx, driver::Conn& conn,
                                                std::string_view query) {
  return Required(conn.Prepare(ctx, query), "statement");
}

Result<ExecResult> ExecStatement(const Context& ctx, driver::Stmt& stmt,
                                 std::span<const Arg> args) {
  // A wrong count is reported before the driver's Exec is called.
  if (Error err = CheckArgCount(stmt, args)) return err;
  auto result = Required(stmt.Exec(ctx, args), "result");
  if (!result.ok()) return result.error();
  return Outcome(**result);
}

Result<std::unique_ptr<driver::Rows>> QueryStatement(const Context& ctx, driver::Stmt& stmt,
                                                     std::span<const Arg> args) {
  if (Error err = CheckArgCount(stmt, args)) return err;
  return Required(stmt.Query(ctx, args), "rows");
}

Result<ExecResult> ExecOn(const Context& ctx, driver::Conn& conn, std::string_view query,
                          std::span<const Arg> args) {
  auto direct = Required(conn.Exec(ctx, query, args), "result");
  if (direct.ok()) return Outcome(**direct);
  // Only ErrSkip leads to the prepared path. Any other error is final, so a statement that failed
  // on the direct path is not tried a second time.
  if (direct.error() != ErrSkip) return direct.error();

  auto stmt = PrepareOn(ctx, conn, query);
  if (!stmt.ok()) return stmt.error();
  // The result holds plain numbers by now, so the statement can be closed before it is returned.
  auto result = ExecStatement(ctx, **stmt, args);
  (void)(*stmt)->Close();  // the outcome is the statement's, not its closing's
  return result;
}

Result<DriverQuery> QueryOn(const Context& ctx, driver::Conn& conn, std::string_view query,
                            std::span<const Arg> args) {
  auto direct = Required(conn.Query(ctx, query, args), "rows");
  // The null second member tells that no prepared statement stands behind these rows.
  if (direct.ok()) return DriverQuery{std::move(*direct), nullptr};
  if (direct.error() != ErrSkip) return direct.error();

  auto stmt = PrepareOn(ctx, conn, query);
  if (!stmt.ok()) return stmt.error();
  auto rows = QueryStatement(ctx, **stmt, args);
  if (!rows.ok()) {
    (void)(*stmt)->Close();  // the query's error is the one to report
    return rows.error();
  }
  // Unlike in ExecOn, the statement is not closed here: its rows are still to be read, so
  // ownership of both passes to the caller.
  return DriverQuery{std::move(*rows), std::move(*stmt)};
}

std::unique_ptr<RowsState> PooledRows(Context ctx, DriverQuery query, PooledConn conn) {
  // The connection is moved into shared ownership so that the callback can be copied, with all
  // copies referring to the same one. It stays held until the callback releases it with the error
  // the rows ended with, or the last copy is gone.
  auto lease = std::make_shared<PooledConn>(std::move(conn));
  return std::make_unique<RowsState>(
      std::move(ctx), std::move(query.rows), std::move(query.fallback),
      [lease](RowsState&, const Error& err) { lease->Release(err); });
}

}  // namespace qob::sql::detail
