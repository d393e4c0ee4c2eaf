/*
 * Opens a handle on a database and runs its calls on connections borrowed from a shared pool.
 * Exec, Query, BeginTx and Ping pass WithRetries a lambda that acquires a connection, makes the
 * driver call and hands any failure to Release, so one attempt uses one connection. Exec and Ping
 * give the connection back before returning, while Query and BeginTx move it into the row set or
 * session they make. Prepare leaves all of this to PrepareOnPool. A moved-from handle has a null
 * pool_, which each method using it checks first.
 */
#include "sql/db.h"

#include "sql/detail/conn_calls.h"
#include "sql/detail/pool.h"
#include "sql/detail/stmt_state.h"
#include "sql/detail/tx_state.h"
#include "sql/registry.h"

namespace qob::sql {

using detail::Pool;

namespace {

// Owned by a DB's copies alone, so it goes with the last of them.
class LastCopy {
 public:
  explicit LastCopy(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  LastCopy(const LastCopy&) = delete;
  LastCopy& operator=(const LastCopy&) = delete;
  ~LastCopy() {
    (void)pool_->Close();  // no copy is left to be told
  }
  Pool* pool() const { return pool_.get(); }

 private:
  // Row sets, statements and transactions may share this pointer, so the pool can outlive the
  // LastCopy that closed it.
  const std::shared_ptr<Pool> pool_;
};

}  // namespace

Result<DB> DB::Open(std::string_view driverName, std::string_view dsn) {
  std::shared_ptr<driver::Driver> found = LookupDriver(driverName);
  if (!found)
    return Error(ErrorCode::kNotFound, "sql: unknown driver \"" + std::string(driverName) + "\"");
  // Required turns a null connector into an error, so the pool is never built around one.
  auto connector = detail::Required(found->OpenConnector(dsn), "connector");
  if (!connector.ok()) return connector.error();
  auto copies =
      std::make_shared<LastCopy>(std::make_shared<Pool>(std::move(found), std::move(*connector)));
  Pool* pool = copies->pool();
  // The aliasing constructor makes a pointer that reads as the Pool but counts references to the
  // LastCopy. With two DB copies and one open statement the count is two; when both copies go, the
  // pool closes although the statement still holds it.
  return DB(std::shared_ptr<Pool>(std::move(copies), pool));
}

Error DB::Close() { return pool_ ? pool_->Close() : Error(); }

void DB::SetMaxIdleConns(int n) {
  if (pool_) pool_->SetMaxIdleConns(n);
}

void DB::SetMaxOpenConns(int n) {
  if (pool_) pool_->SetMaxOpenConns(n);
}

DBStats DB::Stats() const { return pool_ ? pool_->Stats() : DBStats{}; }

Result<ExecResult> DB::Exec(std::string_view query, const ArgList& args) {
  return Exec(Context(), query, args);
}

Result<ExecResult> DB::Exec(const Context& ctx, std::string_view query, const ArgList& args) {
  if (!pool_) return ErrDBClosed;
  return pool_->WithRetries([&](Pool::Strategy strategy) -> Result<ExecResult> {
    auto conn = pool_->Acquire(ctx, strategy);
    if (!conn.ok()) return conn.error();
    auto result = detail::ExecOn(ctx, *(*conn)->conn, query, args.span());
    // The error has to be passed here: the destructor releases with no error, which would put a
    // connection that gave ErrBadConn back among the idle ones.
    conn->Release(result.ok() ? Error() : result.error());
    return result;
  });
}

Result<Rows> DB::Query(std::string_view query, const ArgList& args) {
  return Query(Context(), query, args);
}

Result<Rows> DB::Query(const Context& ctx, std::string_view query, const ArgList& args) {
  if (!pool_) return ErrDBClosed;
  return pool_->WithRetries([&](Pool::Strategy strategy) -> Result<Rows> {
    auto conn = pool_->Acquire(ctx, strategy);
    if (!conn.ok()) return conn.error();
    auto made = detail::QueryOn(ctx, *(*conn)->conn, query, args.span());
    if (!made.ok()) {
      conn->Release(made.error());
      return made.error();
    }
    // The row set now owns the connection, so nothing is released here. Retries end at this point
    // too: an error met later, while reading rows, does not run the query again.
    return Rows(detail::PooledRows(ctx, std::move(*made), std::move(*conn)));
  });
}

Row DB::QueryRow(std::string_view query, const ArgList& args) { return Row(Query(query, args)); }

Row DB::QueryRow(const Context& ctx, std::string_view query, const ArgList& args) {
  return Row(Query(ctx, query, args));
}

Result<Tx> DB::Begin() { return BeginTx(Context()); }

Result<Tx> DB::BeginTx(const Context& ctx, const TxOptions& options) {
  if (!pool_) return ErrDBClosed;
  auto session = pool_->WithRetries(
      [&](Pool::Strategy strategy) -> Result<std::shared_ptr<detail::TxSession>> {
        auto conn = pool_->Acquire(ctx, strategy);
        if (!conn.ok()) return conn.error();
        auto tx = detail::Required((*conn)->conn->BeginTx(ctx, options), "transaction");
        if (!tx.ok()) {
          conn->Release(tx.error());
          return tx.error();
        }
        // TxSession derives from enable_shared_from_this, so it must be owned by a shared_ptr from
        // the start.
        return std::make_shared<detail::TxSession>(std::move(*conn), std::move(*tx));
      });
  if (!session.ok()) return session.error();
  return Tx(std::make_unique<detail::TxState>(std::move(*session)));
}

Error DB::Ping() { return Ping(Context()); }

Error DB::Ping(const Context& ctx) {
  if (!pool_) return ErrDBClosed;
  // WithRetries needs a Result to inspect, so success is carried as a bool whose value is not
  // read.
  Result<bool> reached = pool_->WithRetries([&](Pool::Strategy strategy) -> Result<bool> {
    auto conn = pool_->Acquire(ctx, strategy);
    if (!conn.ok()) return conn.error();
    auto* pinger = dynamic_cast<driver::Pinger*>((*conn)->conn.get());
    const Error err = pinger ? pinger->Ping(ctx) : Error();
    conn->Release(err);
    if (err) return err;
    return true;
  });
  return reached.ok() ? Error() : reached.error();
}

Result<Stmt> DB::Prepare(std::string_view query) { return Prepare(Context(), query); }

Result<Stmt> DB::Prepare(const Context& ctx, std::string_view query) {
  if (!pool_) return ErrDBClosed;
  // The statement holds the pool itself, not a copy of this handle: it must not keep the
  // DB open.
  auto state = detail::PrepareOnPool(pool_->shared_from_this(), ctx, query);
  if (!state.ok()) return state.error();
  return Stmt(std::move(*state));
}

}  // namespace qob::sql
