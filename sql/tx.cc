/*
 * Keeps a transaction on one connection from start to end. The handle and its prepared statements
 * share a session, which passes their calls to the driver, refuses them once the transaction is
 * done and remembers whether the connection turned bad. Row sets are listed in the session when
 * made and removed when closed, so that the end can stop those still open. Ending happens once, in
 * a fixed order: rows, commit or rollback, statements, connection.
 */
#include "sql/tx.h"

#include <algorithm>
#include <type_traits>

#include "sql/detail/conn_calls.h"
#include "sql/detail/stmt_state.h"
#include "sql/detail/tx_state.h"

namespace qob::sql {
namespace detail {

// Hands the outcome back unchanged, but sets connBad_ when it is ErrBadConn. Nothing here clears
// the mark, so one such error makes End release the connection as bad even if later calls succeed.
template <class T>
T TxSession::Noted(T outcome) {
  Error err;
  if constexpr (std::is_same_v<T, Error>) {
    err = outcome;
  } else if (!outcome.ok()) {
    err = outcome.error();
  }
  if (err == ErrBadConn) connBad_ = true;
  return outcome;
}

Error TxSession::End(bool commit) {
  if (done_) return ErrTxDone;
  // Set before the commit is tried, so a failed commit also ends the transaction and a rollback
  // after it gives ErrTxDone.
  done_ = true;
  // Rows cut short must not pass for rows read to the end: their Err tells. Each closing
  // row set removes itself from the list.
  for (RowsState* rows : std::vector<RowsState*>(openRows_)) rows->Stop(ErrTxDone);
  Error err = Noted(commit ? tx_->Commit() : tx_->Rollback());
  tx_.reset();
  for (auto& [id, statement] : statements_) {
    (void)statement->Close();  // the transaction's outcome is the one to report
  }
  statements_.clear();
  // Comes last, because closing the statements still needs the connection and another holder may
  // take it once released.
  conn_.Release(connBad_ ? ErrBadConn : Error());
  return err;
}

Result<ExecResult> TxSession::Exec(const Context& ctx, std::string_view query,
                                   std::span<const Arg> args) {
  if (done_) return ErrTxDone;
  if (Error err = ctx.Err()) return err;
  return Noted(ExecOn(ctx, *conn_->conn, query, args));
}

Result<std::unique_ptr<RowsState>> TxSession::Query(const Context& ctx, std::string_view query,
                                                    std::span<const Arg> args) {
  if (done_) return ErrTxDone;
  if (Error err = ctx.Err()) return err;
  auto made = Noted(QueryOn(ctx, *conn_->conn, query, args));
  if (!made.ok()) return made.error();
  return Track(ctx, std::move(made->rows), std::move(made->fallback));
}

Result<std::unique_ptr<RowsState>> TxSession::Track(const Context& ctx,
                                                    Result<std::unique_ptr<driver::Rows>> rows,
                                                    std::unique_ptr<driver::Stmt> fallback) {
  if (!rows.ok()) return rows.error();
  // The callback shares ownership of the session, so the session lives as long as its rows. The
  // list holds plain pointers in return, which avoids an ownership cycle; closing the rows must
  // remove them before they dangle.
  auto state =
      std::make_unique<RowsState>(ctx, std::move(*rows), std::move(fallback),
                                  [session = shared_from_this()](RowsState& closed, Error err) {
                                    session->RowsClosed(closed, std::move(err));
                                  });
  openRows_.push_back(state.get());
  return state;
}

void TxSession::RowsClosed(RowsState& rows, Error err) {
  (void)Noted(std::move(err));  // the rows report their own closing; a bad connection matters
  // Changes the very list End goes through when it stops the rows, which is why End loops over a
  // copy.
  std::erase(openRows_, &rows);
}

Result<uint64_t> TxSession::Prepare(const Context& ctx, std::string_view query) {
  if (done_) return ErrTxDone;
  if (Error err = ctx.Err()) return err;
  auto stmt = Noted(PrepareOn(ctx, *conn_->conn, query));
  if (!stmt.ok()) return stmt.error();
  // Unique within this session only, which is enough because the map belongs to it.
  const uint64_t id = nextStatementId_++;
  statements_.emplace(id, std::move(*stmt));
  return id;
}

driver::Stmt* TxSession::Statement(uint64_t id) {
  auto it = statements_.find(id);
  return it == statements_.end() ? nullptr : it->second.get();
}

Result<ExecResult> TxSession::ExecStatement(const Context& ctx, uint64_t id,
                                            std::span<const Arg> args) {
  driver::Stmt* stmt = Statement(id);
  // End empties the map, so a statement that outlives its transaction finds neither an entry nor
  // an open session.
  if (done_ || !stmt) return ErrTxDone;
  if (Error err = ctx.Err()) return err;
  // The qualifier is needed: inside the class, the member of the same name hides the free
  // function.
  return Noted(detail::ExecStatement(ctx, *stmt, args));
}

Result<std::unique_ptr<RowsState>> TxSession::QueryStatement(const Context& ctx, uint64_t id,
                                                             std::span<const Arg> args) {
  driver::Stmt* stmt = Statement(id);
  if (done_ || !stmt) return ErrTxDone;
  if (Error err = ctx.Err()) return err;
  return Track(ctx, Noted(detail::QueryStatement(ctx, *stmt, args)), nullptr);
}

Error TxSession::CloseStatement(uint64_t id) {
  auto it = statements_.find(id);
  if (it == statements_.end()) return {};  // the end of the transaction closed it
  Error err = Noted(it->second->Close());
  // Done after closing, since it destroys the driver statement. The entry goes even when closing
  // failed, so the driver is not asked twice.
  statements_.erase(it);
  return err;
}

}  // namespace detail

Tx::Tx(std::unique_ptr<detail::TxState> state) : state_(std::move(state)) {}
Tx::Tx(Tx&&) noexcept = default;

Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    // A moved-from Tx has no state and nothing to roll back; otherwise the old transaction must
    // end before its state is replaced.
    if (state_) (void)state_->session->End(false);  // as the destructor does
    state_ = std::move(other.state_);
  }
  return *this;
}

Tx::~Tx() {
  // A rollback nobody asked for has nobody to report to; ErrTxDone when already ended.
  if (state_) (void)state_->session->End(false);
}

// A Tx without a state answers like one that has ended.
Error Tx::Commit() { return state_ ? state_->session->End(true) : ErrTxDone; }
Error Tx::Rollback() { return state_ ? state_->session->End(false) : ErrTxDone; }

Result<ExecResult> Tx::Exec(std::string_view query, const ArgList& args) {
  return Exec(Context(), query, args);
}

Result<ExecResult> Tx::Exec(const Context& ctx, std::string_view query, const ArgList& args) {
  if (!state_) return ErrTxDone;
  return state_->session->Exec(ctx, query, args.span());
}

Result<Rows> Tx::Query(std::string_view query, const ArgList& args) {
  return Query(Context(), query, args);
}

Result<Rows> Tx::Query(const Context& ctx, std::string_view query, const ArgList& args) {
  if (!state_) return ErrTxDone;
  auto rows = state_->session->Query(ctx, query, args.span());
  if (!rows.ok()) return rows.error();
  return Rows(std::move(*rows));
}

Row Tx::QueryRow(std::string_view query, const ArgList& args) { return Row(Query(query, args)); }

Row Tx::QueryRow(const Context& ctx, std::string_view query, const ArgList& args) {
  return Row(Query(ctx, query, args));
}

Result<Stmt> Tx::Prepare(std::string_view query) { return Prepare(Context(), query); }

Result<Stmt> Tx::Prepare(const Context& ctx, std::string_view query) {
  if (!state_) return ErrTxDone;
  auto id = state_->session->Prepare(ctx, query);
  if (!id.ok()) return id.error();
  // The statement shares the session, so it may be kept longer than the Tx; its calls then find
  // the session done.
  return Stmt(detail::NewTxStmt(state_->session, *id));
}

}  // namespace qob::sql
