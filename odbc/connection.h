#pragma once
// An ODBC connection handle: one QOB session, opened through the access layer as a DB
// that never holds more than one connection, and a transaction while autocommit is off.
//
// One mutex guards the connection and every statement made on it; each call on either
// holds it for its whole length. The session streams one result at a time: when another
// statement needs it, the open result is read into client memory first, so any number of
// statements stay active on one session and in one transaction. The lock also lets one
// statement's call close or read ahead another statement's cursor. Only SQLCancel runs
// beside a call.

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "odbc/connection_string.h"
#include "odbc/diagnostics.h"
#include "sql/sql.h"

namespace qob::odbc {

class Statement;

class Connection {
 public:
  // `odbcVersion`: what the application's environment asked for (SQL_ATTR_ODBC_VERSION).
  explicit Connection(SQLINTEGER odbcVersion) : odbcVersion_(odbcVersion) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::mutex& mutex() { return mu_; }
  Diagnostics& diag() { return diag_; }

  // SQLConnect and SQLDriverConnect: opens the session and logs in.
  SQLRETURN Connect(const Attributes& attributes);
  // Rolls back what is open, closes every cursor and the session.
  SQLRETURN Disconnect();
  bool connected() const { return db_.has_value(); }
  const DataSource& source() const { return source_; }
  SQLINTEGER odbcVersion() const { return odbcVersion_; }
  // Seconds that bound every request on the connection; 0 for none.
  SQLUINTEGER connectionTimeout() const { return connectionTimeout_; }

  SQLRETURN SetAttr(SQLINTEGER attribute, SQLPOINTER value);
  SQLRETURN GetAttr(SQLINTEGER attribute, SQLPOINTER value, const TextOut& text,
                    SQLINTEGER* length);
  SQLRETURN EndTran(SQLSMALLINT completion);

  // Statement options an ODBC 2 program set on the connection, in the order set: every
  // statement allocated later starts with them.
  const std::vector<std::pair<SQLINTEGER, SQLPOINTER>>& statementDefaults() const {
    return statementDefaults_;
  }

  // ---- For statements; the mutex is held ----------------------------------------------

  void Attach(Statement* statement) { statements_.insert(statement); }
  void Detach(Statement* statement);

  // Lets `statement` use the session: another statement's open result is read into that
  // statement's memory first (refused, into `diag`, when it would take more than the data
  // source allows); a cursor whose statement was cancelled is closed.
  SQLRETURN Claim(Statement& statement, Diagnostics& diag);
  // The statement whose open cursor holds the session, or none.
  void HoldCursor(Statement* statement) { cursorHolder_ = statement; }
  void ReleaseCursor(const Statement* statement) {
    if (cursorHolder_ == statement) cursorHolder_ = nullptr;
  }

  // On the transaction while autocommit is off (beginning it first), otherwise on the DB.
  sql::Result<sql::Rows> Query(const sql::Context& ctx, std::string_view text,
                               const std::vector<sql::Arg>& args);
  sql::Result<sql::ExecResult> Exec(const sql::Context& ctx, std::string_view text,
                                    const std::vector<sql::Arg>& args);

  // The SQLSTATE of a failure of `statement` (see SqlStateOf); a lost link marks the
  // connection dead.
  std::string_view StateOf(const sql::Error& err, std::string_view statement = {});

 private:
  sql::Error EnsureTransaction(const sql::Context& ctx);
  SQLRETURN EndTransaction(bool commit);
  void CloseCursors();
  SQLRETURN SetStatementOption(SQLINTEGER option, SQLPOINTER value);

  std::mutex mu_;
  Diagnostics diag_;

  DataSource source_;
  std::optional<sql::DB> db_;
  std::optional<sql::Tx> tx_;
  std::set<Statement*> statements_;
  Statement* cursorHolder_ = nullptr;

  const SQLINTEGER odbcVersion_;
  bool autocommit_ = true;
  sql::TxOptions txOptions_;
  SQLUINTEGER loginTimeout_ = 0;  // seconds; 0 waits as long as the login takes
  SQLUINTEGER connectionTimeout_ = 0;
  std::atomic<bool> dead_ = false;
  std::vector<std::pair<SQLINTEGER, SQLPOINTER>> statementDefaults_;
};

}  // namespace qob::odbc
