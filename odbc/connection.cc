/*
 * Runs one ODBC session: it logs in, starts and ends transactions, passes the session between
 * statements and answers attribute calls. db_ being set is what "connected" means, and tx_ exists
 * only from the first statement run with autocommit off until EndTransaction or Disconnect. Query
 * and Exec dereference db_ unchecked, so a statement calls Claim first, which refuses when there
 * is no connection and deals with another statement's open cursor. Options set through SetAttr are
 * kept in fields and take effect later, at the next login, transaction or statement. Failures
 * passed through StateOf can set dead_, which then quiets the warnings of Disconnect.
 */
#include "odbc/connection.h"

#include <chrono>

#include "odbc/sqlstate.h"
#include "odbc/statement.h"

namespace qob::odbc {
namespace {

std::optional<sql::IsolationLevel> IsolationOf(SQLUINTEGER level) {
  switch (level) {
    case SQL_TXN_READ_UNCOMMITTED:
      return sql::IsolationLevel::ReadUncommitted;
    case SQL_TXN_READ_COMMITTED:
      return sql::IsolationLevel::ReadCommitted;
    case SQL_TXN_REPEATABLE_READ:
      return sql::IsolationLevel::RepeatableRead;
    case SQL_TXN_SERIALIZABLE:
      return sql::IsolationLevel::Serializable;
    default:
      return std::nullopt;
  }
}

// Levels without a case of their own, ReadCommitted among them, are reported as read committed.
SQLUINTEGER LevelOf(sql::IsolationLevel isolation) {
  switch (isolation) {
    case sql::IsolationLevel::ReadUncommitted:
      return SQL_TXN_READ_UNCOMMITTED;
    case sql::IsolationLevel::RepeatableRead:
      return SQL_TXN_REPEATABLE_READ;
    case sql::IsolationLevel::Serializable:
      return SQL_TXN_SERIALIZABLE;
    default:
      return SQL_TXN_READ_COMMITTED;
  }
}

// The options of a statement that ODBC 2 let a program set for all statements at once.
bool IsStatementOption(SQLINTEGER attribute) {
  // The bounds are 0 and 14 in sqlext.h. SQL_ATTR_ASYNC_ENABLE is 4 and so lies inside the range,
  // which is why SetAttr and GetAttr handle it in a case of its own before they fall back to this
  // test.
  return attribute >= SQL_QUERY_TIMEOUT && attribute <= SQL_ROW_NUMBER;
}

// ODBC passes an integer attribute in the pointer argument itself, so nothing is dereferenced.
// Where pointers are 64 bits wide, the upper half is dropped.
SQLUINTEGER Number(SQLPOINTER value) {
  return static_cast<SQLUINTEGER>(reinterpret_cast<uintptr_t>(value));
}

}  // namespace

Connection::~Connection() {
  if (connected()) Disconnect();
}

SQLRETURN Connection::Connect(const Attributes& attributes) {
  if (db_) return diag_.Error("08002", "Connection name in use");
  sql::Result<DataSource> source = ComposeDataSource(attributes);
  if (!source.ok()) return diag_.Error("08001", source.error().message());
  sql::Result<sql::DB> opened = sql::DB::Open("qob", source->dsn);
  if (!opened.ok()) return diag_.Error("08001", opened.error().message());
  // With a single pooled connection, the session that Ping logs in is the one later statements
  // use. Keeping it when idle saves a new login between statements.
  opened->SetMaxOpenConns(1);
  opened->SetMaxIdleConns(1);

  // Logging in now makes a wrong password or an unreachable server this call's failure,
  // not the first statement's. Ping takes a connection from the pool, which logs in, and
  // checks the new session.
  sql::Context ctx;
  // Starts as a no-op so that it can be called below whether or not a deadline was set.
  sql::Context::CancelFunc stop = [] {};
  // The login timeout wins when it is set. With 5 and 30 the deadline is 5 seconds, with 0 and 30
  // it is 30, and with 0 and 0 there is none.
  const SQLUINTEGER timeout = loginTimeout_ > 0 ? loginTimeout_ : connectionTimeout_;
  if (timeout > 0) std::tie(ctx, stop) = sql::WithTimeout(ctx, std::chrono::seconds(timeout));
  const sql::Error err = opened->Ping(ctx);
  stop();
  if (err) {
    // The result of closing is dropped because the login failure is what the application needs to
    // see. db_ is still empty here, so Connect can be tried again on the same handle.
    static_cast<void>(opened->Close());
    diag_.Add(SqlStateOf(err, Phase::kConnect), DiagnosticText(err), SQL_NO_ROW_NUMBER,
              SQL_NO_COLUMN_NUMBER, NativeError(err));
    return SQL_ERROR;
  }
  db_.emplace(std::move(*opened));
  source_ = std::move(*source);
  dead_ = false;
  return SQL_SUCCESS;
}

// This walks the live set, so CloseCursor must not detach the statement it is called on.
void Connection::CloseCursors() {
  for (Statement* statement : statements_) statement->CloseCursor();
}

SQLRETURN Connection::Disconnect() {
  if (!db_) return diag_.Error("08003", "Connection not open");
  CloseCursors();
  // Work the application neither committed nor rolled back is rolled back, as it would be
  // when the session ends any other way.
  SQLRETURN rc = SQL_SUCCESS;
  if (tx_) {
    // A failed rollback does not stop the disconnect. Once the link is known to be lost the
    // failure is expected, and no warning is given.
    if (sql::Error err = tx_->Rollback(); err && !dead_) {
      rc = diag_.Warning("01002", "Disconnect error: " + err.message());
    }
    tx_.reset();
  }
  if (sql::Error err = db_->Close(); err && !dead_) {
    rc = diag_.Warning("01002", "Disconnect error: " + err.message());
  }
  db_.reset();
  // Disconnecting frees the connection's statements; the driver manager forgets their
  // handles.
  for (Statement* statement : std::vector<Statement*>(statements_.begin(), statements_.end())) {
    // The loop runs over a copy because Detach erases from statements_, which would invalidate an
    // iterator on the set itself.
    delete statement;
  }
  // Autocommit, the timeouts, the transaction options and the statement defaults are kept, so a
  // later Connect on this handle starts with them.
  source_ = {};
  return rc;
}

void Connection::Detach(Statement* statement) {
  statements_.erase(statement);
  // Without this, cursorHolder_ could keep pointing at a destroyed statement, and the next Claim
  // would call into it.
  ReleaseCursor(statement);
}

SQLRETURN Connection::Claim(Statement& statement, Diagnostics& diag) {
  if (!db_) return diag.Error("08003", "Connection not open");
  if (cursorHolder_ != nullptr && cursorHolder_ != &statement) {
    if (cursorHolder_->CursorCancelled()) {
      cursorHolder_->CloseCursor();
    } else if (!cursorHolder_->HoldRest()) {
      return diag.Error("HY001",
                        "Memory allocation error: another statement's open result needs "
                        "more than CursorMemory (" +
                            std::to_string(source_.cursorMemory) +
                            " bytes) in client memory; fetch its rows or close it first");
    }
  }
  return SQL_SUCCESS;
}

// The transaction begins with the first statement that needs it, using the isolation and access
// mode set at that moment. If beginning fails, tx_ stays empty and the next statement tries again.
sql::Error Connection::EnsureTransaction(const sql::Context& ctx) {
  if (tx_) return {};
  sql::Result<sql::Tx> begun = db_->BeginTx(ctx, txOptions_);
  if (!begun.ok()) return begun.error();
  tx_.emplace(std::move(*begun));
  return {};
}

sql::Result<sql::Rows> Connection::Query(const sql::Context& ctx, std::string_view text,
                                         const std::vector<sql::Arg>& args) {
  if (autocommit_) return db_->Query(ctx, text, args);
  if (sql::Error err = EnsureTransaction(ctx)) return err;
  return tx_->Query(ctx, text, args);
}

sql::Result<sql::ExecResult> Connection::Exec(const sql::Context& ctx, std::string_view text,
                                              const std::vector<sql::Arg>& args) {
  if (autocommit_) return db_->Exec(ctx, text, args);
  if (sql::Error err = EnsureTransaction(ctx)) return err;
  return tx_->Exec(ctx, text, args);
}

std::string_view Connection::StateOf(const sql::Error& err, std::string_view statement) {
  const std::string_view state = SqlStateOf(err, Phase::kStatement, statement);
  if (MeansLinkLost(state)) dead_ = true;
  return state;
}

SQLRETURN Connection::EndTransaction(bool commit) {
  // With no transaction open there is nothing to end, and open cursors are left alone.
  if (!tx_) return SQL_SUCCESS;
  // Cursors close with the transaction (SQL_CB_CLOSE), those held in memory too.
  CloseCursors();
  const sql::Error err = commit ? tx_->Commit() : tx_->Rollback();
  // The transaction is dropped even when the commit or rollback failed, so the next statement with
  // autocommit off begins a new one.
  tx_.reset();
  if (err) {
    diag_.Add(StateOf(err), DiagnosticText(err), SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER,
              NativeError(err));
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN Connection::EndTran(SQLSMALLINT completion) {
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
    return diag_.Error("HY012", "Invalid transaction operation code");
  }
  if (!db_) return diag_.Error("08003", "Connection not open");
  return EndTransaction(completion == SQL_COMMIT);
}

SQLRETURN Connection::SetAttr(SQLINTEGER attribute, SQLPOINTER value) {
  const SQLUINTEGER number = Number(value);
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT: {
      const bool on = number == SQL_AUTOCOMMIT_ON;
      if (on == autocommit_) return SQL_SUCCESS;
      // Turning autocommit on commits what the transaction holds.
      const SQLRETURN rc = on ? EndTransaction(true) : SQLRETURN{SQL_SUCCESS};
      // If the commit fails, autocommit stays off. Turning it off sends nothing to the server,
      // since EnsureTransaction begins the transaction later.
      if (SQL_SUCCEEDED(rc)) autocommit_ = on;
      return rc;
    }
    case SQL_ATTR_LOGIN_TIMEOUT:
      loginTimeout_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      connectionTimeout_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION: {
      auto isolation = IsolationOf(number);
      if (!isolation) return diag_.Error("HY024", "Invalid attribute value");
      // A transaction already open keeps the level it began with; the new one applies from the
      // next BeginTx.
      txOptions_.isolation = *isolation;
      return SQL_SUCCESS;
    }
    case SQL_ATTR_ACCESS_MODE:
      txOptions_.readOnly = number == SQL_MODE_READ_ONLY;
      return SQL_SUCCESS;
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
      return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_METADATA_ID:
      if (number != 0) return diag_.Error("HYC00", "Optional feature not implemented");
      return SQL_SUCCESS;
    default:
      if (IsStatementOption(attribute)) return SetStatementOption(attribute, value);
      return diag_.Error("HY092", "Invalid attribute/option identifier");
  }
}

// ODBC 2 programs (SQLSetConnectOption) set a statement option on the connection for
// the statements it has and as the default of those to come. A statement that exists
// for the asking checks the value as SQLSetStmtAttr would.
SQLRETURN Connection::SetStatementOption(SQLINTEGER option, SQLPOINTER value) {
  SQLRETURN rc;
  {
    // The inner block destroys the probe before statements_ is walked below. Its diagnostics go
    // with it, so they are first copied to the connection.
    Statement probe(*this);
    rc = probe.SetAttr(option, value);
    for (const DiagRecord& record : probe.diag().records()) {
      diag_.Add(record.sqlstate, record.message);
    }
  }
  // A refused value changes neither the existing statements nor the defaults.
  if (rc == SQL_ERROR) return rc;
  // The probe took the value, so each statement does; a warning (01S02) is the probe's too.
  for (Statement* statement : statements_) (void)statement->SetAttr(option, value);
  // Removing the old entry keeps one per option, with the latest set last: setting A, B and then A
  // again leaves B, A.
  std::erase_if(statementDefaults_, [&](const auto& entry) { return entry.first == option; });
  statementDefaults_.emplace_back(option, value);
  return rc;
}

SQLRETURN Connection::GetAttr(SQLINTEGER attribute, SQLPOINTER value, const TextOut& text,
                              SQLINTEGER* length) {
  SQLUINTEGER answer = 0;
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
      answer = autocommit_ ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
      break;
    case SQL_ATTR_LOGIN_TIMEOUT:
      answer = loginTimeout_;
      break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      answer = connectionTimeout_;
      break;
    case SQL_ATTR_CONNECTION_DEAD:
      // What the connection has seen: no round trip is made to ask.
      answer = !db_ || dead_ ? SQL_CD_TRUE : SQL_CD_FALSE;
      break;
    case SQL_ATTR_TXN_ISOLATION:
      answer = LevelOf(txOptions_.isolation);
      break;
    case SQL_ATTR_ACCESS_MODE:
      answer = txOptions_.readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
      break;
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_AUTO_IPD:
      answer = 0;
      break;
    case SQL_ATTR_CURRENT_CATALOG: {
      if (!db_) return diag_.Error("08003", "Connection not open");
      // This is the one text answer, so it returns here instead of reaching WriteNumber. The name
      // comes from the data source stored at Connect, without asking the server.
      return WriteAnswer(diag_, source_.database, text, length);
    }
    default: {
      if (!IsStatementOption(attribute)) {
        return diag_.Error("HY092", "Invalid attribute/option identifier");
      }
      // What a statement allocated now would have; ODBC 2 reads these as 32-bit numbers.
      Statement probe(*this);
      SQLULEN number = 0;
      const SQLRETURN rc = probe.GetAttr(attribute, &number, nullptr);
      for (const DiagRecord& record : probe.diag().records()) {
        diag_.Add(record.sqlstate, record.message);
      }
      if (rc == SQL_ERROR) return rc;
      answer = static_cast<SQLUINTEGER>(number);
      break;
    }
  }
  return WriteNumber(value, answer, length);
}

}  // namespace qob::odbc
