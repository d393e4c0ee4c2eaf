/*
 * Runs prepared statements through one handle over two kinds of state. The pool kind takes a
 * connection for each run, finds its driver statement there by id or prepares it, then gives the
 * connection back or hands it to the rows. The transaction kind holds only an id and leaves the
 * work to the session it shares. The handle first checks for a missing state, which is what a move
 * leaves behind, and otherwise forwards the call.
 */
#include "sql/stmt.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "sql/detail/conn_calls.h"
#include "sql/detail/pool.h"
#include "sql/detail/stmt_state.h"
#include "sql/detail/tx_state.h"

namespace qob::sql {
namespace {

// Built once, on first use: errors are compared by identity, so callers must get the same one each
// time.
const Error& ErrStmtClosed() {
  static const Error err("sql: statement is closed");
  return err;
}

}  // namespace

namespace detail {
namespace {

// Shared by the statements of all pools, and atomic because threads may prepare at once. A
// repeated id would let two statements on one connection pick up each other's driver statement.
std::atomic<uint64_t> nextStatementId{1};

class PoolStmt final : public StmtState {
 public:
  PoolStmt(std::shared_ptr<Pool> pool, std::string query, uint64_t id,
           const std::shared_ptr<DriverConn>& preparedOn)
      : pool_(std::move(pool)), query_(std::move(query)), id_(id), conns_{preparedOn} {}

  Result<ExecResult> Exec(const Context& ctx, std::span<const Arg> args) override {
    return Run(ctx, [&](driver::Stmt& stmt, PooledConn& conn) -> Result<ExecResult> {
      auto result = ExecStatement(ctx, stmt, args);
      // The outcome goes back with the connection, so that the pool learns when it proved bad.
      conn.Release(result.ok() ? Error() : result.error());
      return result;
    });
  }

  Result<std::unique_ptr<RowsState>> Query(const Context& ctx, std::span<const Arg> args) override {
    return Run(ctx,
               [&](driver::Stmt& stmt, PooledConn& conn) -> Result<std::unique_ptr<RowsState>> {
                 auto rows = QueryStatement(ctx, stmt, args);
                 if (!rows.ok()) {
                   conn.Release(rows.error());
                   return rows.error();
                 }
                 // The rows take the connection along, so nothing is released here. The null
                 // fallback gives them no statement to close: it stays in the connection's map for
                 // later runs.
                 return PooledRows(ctx, DriverQuery{std::move(*rows), nullptr}, std::move(conn));
               });
  }

  // Waits for the calls in progress; a connection busy with rows of this statement
  // closes it when its next holder takes it.
  Error Close() override {
    // Waits until no Run is under way, so conns_ can be used below without connsMu_.
    std::unique_lock exclusive(closeMu_);
    if (closed_) return {};
    closed_ = true;
    for (const auto& weak : conns_) {
      if (auto conn = weak.lock()) pool_->CloseStatement(conn, id_);
    }
    conns_.clear();
    return {};
  }

 private:
  // Calls `call(stmt, conn)` with the statement as prepared on a pooled connection, under
  // the retry policy. The call releases the connection or hands it on.
  template <class Call, class Outcome = std::invoke_result_t<Call&, driver::Stmt&, PooledConn&>>
  Outcome Run(const Context& ctx, Call call) {
    // Held across all attempts, including the wait for a connection, so Close cannot slip in
    // between. Rows returned by Query outlive this lock.
    std::shared_lock running(closeMu_);
    if (closed_) return ErrStmtClosed();
    return pool_->WithRetries([&](Pool::Strategy strategy) -> Outcome {
      auto conn = pool_->Acquire(ctx, strategy);
      if (!conn.ok()) return conn.error();
      auto stmt = StatementOn(ctx, *conn);
      if (!stmt.ok()) {
        conn->Release(stmt.error());
        return stmt.error();
      }
      return call(**stmt, *conn);
    });
  }

  // The statement as prepared on `conn`, preparing it there the first time.
  Result<driver::Stmt*> StatementOn(const Context& ctx, PooledConn& conn) {
    auto it = conn->statements.find(id_);
    if (it != conn->statements.end()) return it->second.get();
    auto stmt = PrepareOn(ctx, *conn->conn, query_);
    if (!stmt.ok()) return stmt.error();
    driver::Stmt* prepared = stmt->get();
    conn->statements.emplace(id_, std::move(*stmt));
    // Other runs hold closeMu_ shared at the same moment, so the list needs its own lock. Dropping
    // dead entries keeps it short: with A and B listed and A gone, a first run on C leaves B and
    // C.
    std::lock_guard lock(connsMu_);
    std::erase_if(conns_, [](const auto& weak) { return weak.expired(); });
    conns_.push_back(conn.shared());
    return prepared;
  }

  const std::shared_ptr<Pool> pool_;
  const std::string query_;
  const uint64_t id_;          // the key of its driver statements in each connection
  std::shared_mutex closeMu_;  // calls hold it shared, Close exclusively
  bool closed_ = false;
  std::mutex connsMu_;
  std::vector<std::weak_ptr<DriverConn>> conns_;  // where it has been prepared
};

// Has no lock, since a transaction serves one thread at a time. Its own closed_ is checked before
// the session, so a statement closed by hand says so even after the transaction has ended.
class TxStmt final : public StmtState {
 public:
  TxStmt(std::shared_ptr<TxSession> session, uint64_t id) : session_(std::move(session)), id_(id) {}

  Result<ExecResult> Exec(const Context& ctx, std::span<const Arg> args) override {
    if (closed_) return ErrStmtClosed();
    return session_->ExecStatement(ctx, id_, args);
  }

  Result<std::unique_ptr<RowsState>> Query(const Context& ctx, std::span<const Arg> args) override {
    if (closed_) return ErrStmtClosed();
    return session_->QueryStatement(ctx, id_, args);
  }

  Error Close() override {
    if (closed_) return {};
    closed_ = true;
    return session_->CloseStatement(id_);
  }

 private:
  const std::shared_ptr<TxSession> session_;
  const uint64_t id_;
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<StmtState>> PrepareOnPool(const std::shared_ptr<Pool>& pool,
                                                 const Context& ctx, std::string_view query) {
  return pool->WithRetries([&](Pool::Strategy strategy) -> Result<std::unique_ptr<StmtState>> {
    auto conn = pool->Acquire(ctx, strategy);
    if (!conn.ok()) return conn.error();
    auto stmt = PrepareOn(ctx, *(*conn)->conn, query);
    if (!stmt.ok()) {
      conn->Release(stmt.error());
      return stmt.error();
    }
    // Drawn only after preparing succeeded, so a failed attempt uses up no number. With the
    // statement filed under it, the first run on this connection need not prepare again.
    const uint64_t id = nextStatementId++;
    (*conn)->statements.emplace(id, std::move(*stmt));
    return std::unique_ptr<StmtState>(
        std::make_unique<PoolStmt>(pool, std::string(query), id, conn->shared()));
  });
}

std::unique_ptr<StmtState> NewTxStmt(std::shared_ptr<TxSession> session, uint64_t id) {
  return std::make_unique<TxStmt>(std::move(session), id);
}

}  // namespace detail

Stmt::Stmt(std::unique_ptr<detail::StmtState> state) : state_(std::move(state)) {}
Stmt::Stmt(Stmt&&) noexcept = default;

// Closing a statement of the pool gives no error; one of a transaction leaves a bad
// connection for the transaction's end to act on.
Stmt& Stmt::operator=(Stmt&& other) noexcept {
  // Moving a statement onto itself must not close it.
  if (this != &other) {
    (void)Close();
    state_ = std::move(other.state_);
  }
  return *this;
}

Stmt::~Stmt() { (void)Close(); }

Result<ExecResult> Stmt::Exec(const ArgList& args) { return Exec(Context(), args); }

Result<ExecResult> Stmt::Exec(const Context& ctx, const ArgList& args) {
  if (!state_) return ErrStmtClosed();
  return state_->Exec(ctx, args.span());
}

Result<Rows> Stmt::Query(const ArgList& args) { return Query(Context(), args); }

Result<Rows> Stmt::Query(const Context& ctx, const ArgList& args) {
  if (!state_) return ErrStmtClosed();
  auto rows = state_->Query(ctx, args.span());
  if (!rows.ok()) return rows.error();
  return Rows(std::move(*rows));
}

// A failed Query is not returned here but goes into the Row.
Row Stmt::QueryRow(const ArgList& args) { return Row(Query(args)); }

Row Stmt::QueryRow(const Context& ctx, const ArgList& args) { return Row(Query(ctx, args)); }

// Without a state there is nothing to close. A second Close gives no error either, as both kinds
// of state return early once closed.
Error Stmt::Close() { return state_ ? state_->Close() : Error(); }

}  // namespace qob::sql
