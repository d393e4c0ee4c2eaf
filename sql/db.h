#pragma once
// A handle on a database through a registered driver, with a pool of connections.

#include <cstdint>
#include <memory>
#include <string_view>

#include "sql/arg_list.h"
#include "sql/context.h"
#include "sql/driver.h"
#include "sql/error.h"
#include "sql/exec_result.h"
#include "sql/rows.h"
#include "sql/stmt.h"
#include "sql/tx.h"
#include "sql/tx_options.h"
#include "sql/value.h"

namespace qob::sql {

namespace detail {
class Pool;
}

struct DBStats {
  int openConnections = 0;  // in use and idle
  int inUse = 0;            // held by a call, a row set or a transaction
  int idle = 0;
};

// A handle on a database: cheap to copy, and every copy shares one pool of connections,
// so components can each keep their own. Safe to use from many threads, copies included.
// Connections are opened when a call first needs one, handed to one caller at a time and
// kept idle between calls.
//
// When a driver reports a bad connection (ErrBadConn) the connection is closed and the
// call is retried: twice on a pooled or new connection, then once on a new one; the last
// error is returned. Any other error is returned unchanged and the connection stays.
//
// Exec and Query try the driver's direct path first. When the driver declines it
// (ErrSkip), the statement is prepared and run on the same connection; a statement that
// takes another number of arguments than given fails with "sql: expected N arguments,
// got M".
//
// A context bounds the wait for a connection and reaches every driver call; a row set
// keeps it while it is read and stops once it is done. A driver that honours it gives
// ErrCanceled or ErrDeadlineExceeded for a call its context ended.
//
// Close (on any copy) closes the pool's idle connections, and so does the destruction of
// the last copy; row sets, statements and transactions still open keep theirs until they
// close. Calls after Close give ErrDBClosed, and so does a call that was waiting for a
// connection; so do calls on a moved-from DB.
class DB {
 public:
  // Looks the driver up and asks it for a connector; nothing is sent to the database.
  // An unknown name gives `sql: unknown driver "name"`; a connector error is returned
  // unchanged.
  static Result<DB> Open(std::string_view driverName, std::string_view dsn);

  // Gives the first error of closing the idle connections. Idempotent; closes the pool
  // for every copy.
  Error Close();

  // Idle connections kept for reuse: 2 unless set; 0 or less keeps none; never more than
  // the open limit. Lowering it closes the surplus.
  void SetMaxIdleConns(int n);
  // Connections open at once, in use or idle: unlimited (0 or less) unless set. At the
  // limit, callers wait for a connection to come back, as long as their context allows.
  void SetMaxOpenConns(int n);
  DBStats Stats() const;

  Result<ExecResult> Exec(std::string_view query, const ArgList& args = {});
  Result<ExecResult> Exec(const Context& ctx, std::string_view query, const ArgList& args = {});

  Result<Rows> Query(std::string_view query, const ArgList& args = {});
  Result<Rows> Query(const Context& ctx, std::string_view query, const ArgList& args = {});

  Row QueryRow(std::string_view query, const ArgList& args = {});
  Row QueryRow(const Context& ctx, std::string_view query, const ArgList& args = {});

  // Begin uses the default options: IsolationLevel::Default, read-write.
  Result<Tx> Begin();
  Result<Tx> BeginTx(const Context& ctx, const TxOptions& options = {});

  // Checks that the database can be reached: takes a connection from the pool (opening
  // one when none is idle, which logs in) and, when the driver's connection is a
  // driver::Pinger, asks it to check its session. Bad connections are retried as above.
  Error Ping();
  Error Ping(const Context& ctx);

  // The statement is prepared on one connection now, and again on any other connection
  // that later runs it.
  Result<Stmt> Prepare(std::string_view query);
  Result<Stmt> Prepare(const Context& ctx, std::string_view query);

 private:
  explicit DB(std::shared_ptr<detail::Pool> pool) : pool_(std::move(pool)) {}
  // Shared by the copies only: the last one to go closes the pool. Row sets, statements
  // and transactions hold the pool by other references, so they never close it.
  std::shared_ptr<detail::Pool> pool_;
};

}  // namespace qob::sql
