/*
 * Forwards each execution to the connection, handing it the stored stmt and the caller's
 * arguments. Close clears conn, and from then on Exec and Query return ErrBadConn.
 */
#include "driver/detail/statement.h"

#include "driver/detail/connection.h"
#include "driver/detail/rows.h"
#include "driver/detail/rpc.h"

namespace qob {

sql::Result<std::unique_ptr<sql::driver::ExecResult>> Stmt::Exec(const sql::Context& ctx,
                                                                 std::span<const sql::Arg> args) {
  if (!conn) return sql::ErrBadConn;
  return conn->Exec(ctx, stmt, args);
}

sql::Result<std::unique_ptr<sql::driver::Rows>> Stmt::Query(const sql::Context& ctx,
                                                            std::span<const sql::Arg> args) {
  if (!conn) return sql::ErrBadConn;
  return AsInterface<sql::driver::Rows>(conn->query(ctx, stmt, args));
}

sql::Error Stmt::Close() {
  // A second Close ends here too, because the first one cleared conn.
  if (!conn || conn->IsClosed()) return sql::ErrBadConn;
  conn = nullptr;
  return {};
}

}  // namespace qob
