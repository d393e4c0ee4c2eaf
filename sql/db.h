#pragma once
// A handle on a database through a registered driver, with a pool of connections.

#include <cstdint>
#include <memory>
#include <string_view>

#include "sql/arg_list.h"
#include "sql/context.h"
#include "sql/exec_result.h"
#include "sql/driver.h"
#include "sql/error.h"
#include "sql/rows.h"
#include "sql/stmt.h"
#include "sql/tx.h"
#include "sql/tx_options.h"
#include "sql/value.h"

namespace sql {

namespace detail {
class Pool;
}

struct DBStats {
  int openConnections = 0;  // in use and idle
  int inUse = 0;
  int idle = 0;
};

// Safe to use from many threads. Connections are opened when a call first needs one,
// handed to one caller at a time and kept idle between calls. When a driver reports a
// bad connection the call is retried: twice on a pooled or new connection, then once on
// a new one. Closing the DB (also on destruction) closes its connections; row sets,
// statements and transactions still open keep theirs until they close.
class DB {
 public:
  // Looks the driver up and asks it for a connector; nothing is sent to the database.
  static Result<DB> Open(std::string_view driverName, std::string_view dsn);

  DB(DB&&) noexcept;
  DB& operator=(DB&&) noexcept;
  ~DB();

  Error Close();

  // Idle connections kept for reuse: 2 unless set; 0 or less keeps none.
  void SetMaxIdleConns(int n);
  // Connections open at once, in use or idle: unlimited (0 or less) unless set.
  void SetMaxOpenConns(int n);
  DBStats Stats() const;

  Result<ExecResult> Exec(std::string_view query, ArgList args = {});
  Result<ExecResult> Exec(const Context& ctx, std::string_view query, ArgList args = {});

  Result<Rows> Query(std::string_view query, ArgList args = {});
  Result<Rows> Query(const Context& ctx, std::string_view query, ArgList args = {});

  Row QueryRow(std::string_view query, ArgList args = {});
  Row QueryRow(const Context& ctx, std::string_view query, ArgList args = {});

  Result<Tx> Begin();
  Result<Tx> BeginTx(const Context& ctx, const TxOptions& options = {});

  Result<Stmt> Prepare(std::string_view query);
  Result<Stmt> Prepare(const Context& ctx, std::string_view query);

 private:
  explicit DB(std::shared_ptr<detail::Pool> pool);
  std::shared_ptr<detail::Pool> pool_;
};

}  // namespace sql
