#pragma once
// The connection pool behind sql::DB. Internal to the access layer.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sql/context.h"
#include "sql/db.h"
#include "sql/driver.h"
#include "sql/error.h"

namespace qob::sql::detail {

// One driver connection and the statements that DB-level Stmts prepared on it. Whoever
// holds the connection (see PooledConn) is its only user, so the statements need no lock.
struct DriverConn {
  std::unique_ptr<driver::Conn> conn;
  std::map<uint64_t, std::unique_ptr<driver::Stmt>> statements;  // by Stmt id
  // Ids of Stmts closed while someone else held the connection; guarded by the pool's
  // mutex and honoured by the next holder.
  std::vector<uint64_t> closedStatements;

  void CloseStatements(const std::vector<uint64_t>& ids);
  // Closes the statements first: nothing made from a connection outlives it.
  Error Close();
};

class Pool;

// A connection lent to one caller; goes back to the pool on Release or destruction.
class PooledConn {
 public:
  PooledConn() = default;
  PooledConn(std::shared_ptr<Pool> pool, std::shared_ptr<DriverConn> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  PooledConn(PooledConn&&) noexcept = default;
  PooledConn& operator=(PooledConn&& other) noexcept;
  ~PooledConn() { Release({}); }

  explicit operator bool() const { return conn_ != nullptr; }
  DriverConn& operator*() const { return *conn_; }
  DriverConn* operator->() const { return conn_.get(); }
  const std::shared_ptr<DriverConn>& shared() const { return conn_; }

  // Gives the connection back; `err` == ErrBadConn discards it instead. Idempotent.
  void Release(const Error& err);

 private:
  std::shared_ptr<Pool> pool_;
  std::shared_ptr<DriverConn> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  enum class Strategy { CachedOrNew, AlwaysNew };

  Pool(std::shared_ptr<driver::Driver> driver, std::unique_ptr<driver::Connector> connector)
      : driver_(std::move(driver)), connector_(std::move(connector)) {}

  // An idle connection (CachedOrNew) or a new one, waiting while the open limit is
  // reached until one is released, the context ends or the pool closes.
  Result<PooledConn> Acquire(const Context& ctx, Strategy strategy);

  // Runs `op` (which acquires with the strategy it is given and gives a Result) under
  // the bad-connection policy: twice on a pooled or new connection, then once on a new
  // one. The op discards a connection that gave ErrBadConn by releasing it with that error.
  template <class Op>
  auto WithRetries(Op op) -> decltype(op(Strategy::CachedOrNew)) {
    constexpr int kCachedAttempts = 2;
    for (int attempt = 0; attempt < kCachedAttempts; ++attempt) {
      auto result = op(Strategy::CachedOrNew);
      if (result.ok() || result.error() != ErrBadConn) return result;
    }
    return op(Strategy::AlwaysNew);
  }

  // Closes the statement `id` on `conn` at once when the connection is idle, otherwise
  // leaves it to the connection's next holder.
  void CloseStatement(const std::shared_ptr<DriverConn>& conn, uint64_t id);

  Error Close();
  void SetMaxIdleConns(int n);
  void SetMaxOpenConns(int n);
  DBStats Stats() const;

 private:
  friend class PooledConn;
  void Put(std::shared_ptr<DriverConn> conn, const Error& err);
  // A connection counts against the limit until its Close has returned: a replacement
  // must not open while the session it replaces still exists.
  bool CanOpenLocked() const { return maxOpen_ <= 0 || numOpen_ + opening_ + closing_ < maxOpen_; }
  // Takes the idle connections beyond what the limits allow, for Retire.
  std::vector<std::shared_ptr<DriverConn>> TrimIdleLocked();
  // Closes connections already counted in closing_, outside the lock, then frees their
  // slots. Gives the first closing error.
  Error Retire(const std::vector<std::shared_ptr<DriverConn>>& conns);
  Result<PooledConn> OpenNew(const Context& ctx, std::unique_lock<std::mutex>& lock);
  PooledConn Lend(std::shared_ptr<DriverConn> conn, std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<driver::Driver> driver_;  // keeps the connector's driver alive
  const std::unique_ptr<driver::Connector> connector_;

  mutable std::mutex mu_;
  std::condition_variable changed_;  // a connection or an open slot became free, or closed
  std::vector<std::shared_ptr<DriverConn>> idle_;  // most recently used last
  int numOpen_ = 0;                                // connections made, in use or idle
  int opening_ = 0;                                // connections being made right now
  int closing_ = 0;                                // connections being closed right now
  int waiters_ = 0;
  int maxIdle_ = 2;
  int maxOpen_ = 0;
  bool closed_ = false;
};

}  // namespace qob::sql::detail
