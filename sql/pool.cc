#include "sql/detail/pool.h"

#include <algorithm>

namespace qob::sql::detail {

void DriverConn::CloseStatements(const std::vector<uint64_t>& ids) {
  for (uint64_t id : ids) {
    auto it = statements.find(id);
    if (it == statements.end()) continue;
    (void)it->second->Close();  // nobody waits for it: its Stmt is closed already
    statements.erase(it);
  }
}

Error DriverConn::Close() {
  // What the closing of the connection gives is what matters; the statements go with it.
  for (auto& [id, statement] : statements) (void)statement->Close();
  statements.clear();
  return conn->Close();
}

PooledConn& PooledConn::operator=(PooledConn&& other) noexcept {
  if (this != &other) {
    Release({});
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

void PooledConn::Release(const Error& err) {
  if (!conn_) return;
  pool_->Put(std::move(conn_), err);
  pool_.reset();
}

Result<PooledConn> Pool::Acquire(const Context& ctx, Strategy strategy) {
  // Declared before the lock so that it is dropped after unlocking: dropping it waits for
  // a running callback, which itself takes the lock.
  Context::Registration wakeOnCancel;
  bool watchingCancel = false;
  std::unique_lock lock(mu_);
  for (;;) {
    Error err = closed_ ? ErrDBClosed : ctx.Err();
    if (err) {
      auto surplus = TrimIdleLocked();
      lock.unlock();
      (void)Retire(surplus);  // surplus idle connections: their closing concerns no caller
      return err;
    }
    if (strategy == Strategy::CachedOrNew && !idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lend(std::move(conn), lock);
    }
    if (CanOpenLocked()) return OpenNew(ctx, lock);
    if (strategy == Strategy::AlwaysNew && !idle_.empty()) {
      // At the open limit a fresh connection can only take the place of an idle one.
      std::vector<std::shared_ptr<DriverConn>> oldest{std::move(idle_.front())};
      idle_.erase(idle_.begin());
      --numOpen_;
      ++closing_;
      lock.unlock();
      (void)Retire(oldest);  // surplus idle connection: its closing concerns no caller
      lock.lock();
      continue;
    }
    if (!watchingCancel) {
      watchingCancel = true;
      lock.unlock();
      wakeOnCancel = ctx.OnCancel([this] {
        std::lock_guard wake(mu_);
        changed_.notify_all();
      });
      lock.lock();
      continue;  // the state may have changed while unlocked
    }
    ++waiters_;
    if (auto deadline = ctx.Deadline()) {
      changed_.wait_until(lock, *deadline);
    } else {
      changed_.wait(lock);
    }
    --waiters_;
  }
}

Result<PooledConn> Pool::OpenNew(const Context& ctx, std::unique_lock<std::mutex>& lock) {
  ++opening_;
  lock.unlock();
  auto made = connector_->Connect(ctx);
  if (made.ok() && !*made) made = Error(ErrorCode::kInternal, "sql: driver gave no connection");
  lock.lock();
  --opening_;
  if (!made.ok()) {
    changed_.notify_all();  // the slot is free again
    return made.error();
  }
  if (closed_) {
    lock.unlock();
    (void)(*made)->Close();  // the caller learns that the DB closed; that is the outcome
    return ErrDBClosed;
  }
  ++numOpen_;
  lock.unlock();
  auto conn = std::make_shared<DriverConn>();
  conn->conn = std::move(*made);
  return PooledConn(shared_from_this(), std::move(conn));
}

PooledConn Pool::Lend(std::shared_ptr<DriverConn> conn, std::unique_lock<std::mutex>& lock) {
  std::vector<uint64_t> closed = std::move(conn->closedStatements);
  conn->closedStatements.clear();
  lock.unlock();
  conn->CloseStatements(closed);
  return PooledConn(shared_from_this(), std::move(conn));
}

void Pool::Put(std::shared_ptr<DriverConn> conn, const Error& err) {
  std::unique_lock lock(mu_);
  const bool keep =
      !closed_ && err != ErrBadConn && (static_cast<int>(idle_.size()) < maxIdle_ || waiters_ > 0);
  std::vector<std::shared_ptr<DriverConn>> surplus;
  if (keep) {
    idle_.push_back(std::move(conn));
  } else {
    --numOpen_;
    ++closing_;
    surplus.push_back(std::move(conn));
  }
  changed_.notify_all();
  lock.unlock();
  (void)Retire(surplus);  // the caller gave it back and has moved on
}

Error Pool::Retire(const std::vector<std::shared_ptr<DriverConn>>& conns) {
  if (conns.empty()) return {};
  Error first;
  for (const auto& conn : conns) {
    Error err = conn->Close();
    if (err && !first) first = err;
  }
  std::lock_guard lock(mu_);
  closing_ -= static_cast<int>(conns.size());
  changed_.notify_all();  // their slots are free now
  return first;
}

void Pool::CloseStatement(const std::shared_ptr<DriverConn>& conn, uint64_t id) {
  std::unique_lock lock(mu_);
  auto it = std::find(idle_.begin(), idle_.end(), conn);
  if (it == idle_.end()) {
    conn->closedStatements.push_back(id);
    return;
  }
  // Idle: borrow it for the moment it takes to close the statement.
  idle_.erase(it);
  PooledConn borrowed = Lend(conn, lock);
  borrowed->CloseStatements({id});
}

std::vector<std::shared_ptr<DriverConn>> Pool::TrimIdleLocked() {
  std::vector<std::shared_ptr<DriverConn>> surplus;
  if (waiters_ > 0) return surplus;  // they are about to take them
  const size_t keep = static_cast<size_t>(std::max(maxIdle_, 0));
  while (idle_.size() > keep) {
    surplus.push_back(std::move(idle_.front()));
    idle_.erase(idle_.begin());
    --numOpen_;
    ++closing_;
  }
  return surplus;
}

Error Pool::Close() {
  std::unique_lock lock(mu_);
  if (closed_) return {};
  closed_ = true;
  std::vector<std::shared_ptr<DriverConn>> idle = std::move(idle_);
  idle_.clear();
  numOpen_ -= static_cast<int>(idle.size());
  closing_ += static_cast<int>(idle.size());
  changed_.notify_all();
  lock.unlock();
  return Retire(idle);
}

void Pool::SetMaxIdleConns(int n) {
  std::unique_lock lock(mu_);
  maxIdle_ = maxOpen_ > 0 ? std::min(n, maxOpen_) : n;
  auto surplus = TrimIdleLocked();
  lock.unlock();
  (void)Retire(surplus);  // the caller asked for fewer; closing them concerns nobody
}

void Pool::SetMaxOpenConns(int n) {
  std::unique_lock lock(mu_);
  maxOpen_ = n;
  if (maxOpen_ > 0) maxIdle_ = std::min(maxIdle_, maxOpen_);
  auto surplus = TrimIdleLocked();
  changed_.notify_all();  // a raised limit lets waiters open
  lock.unlock();
  (void)Retire(surplus);  // the caller asked for fewer; closing them concerns nobody
}

DBStats Pool::Stats() const {
  std::lock_guard lock(mu_);
  const int idle = static_cast<int>(idle_.size());
  return DBStats{.openConnections = numOpen_, .inUse = numOpen_ - idle, .idle = idle};
}

}  // namespace qob::sql::detail
