/*
 * Ends a transaction by sending COMMIT or ROLLBACK over its connection, both through End.
 */
#include "driver/detail/transaction.h"

#include "driver/detail/result.h"
#include "driver/errors.h"

namespace qob {

sql::Error Tx::Commit() { return End("COMMIT"); }

sql::Error Tx::Rollback() { return End("ROLLBACK"); }

sql::Error Tx::End(const char* statement) {
  if (!conn || conn->IsClosed()) return ErrInvalidConn;
  sql::Result<Result> result = conn->exec(sql::Context::Background(), statement);
  // Runs before the result is examined, so after a failed statement too.
  conn->EndXact();
  return result.ok() ? sql::Error() : result.error();
}

}  // namespace qob
