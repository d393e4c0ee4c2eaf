// The SQLSTATE each kind of failure reaches an ODBC application as.

#include "odbc/sqlstate.h"

#include <gtest/gtest.h>

#include "driver/errors.h"
#include "sql/context.h"

namespace qob::testing {
namespace {

using odbc::Phase;
using odbc::SqlStateOf;
using sql::ErrorCode;

// Gives an error both a code and a text in the gRPC status shape, so kNotFound with "NotFound"
// reads "rpc error: code = NotFound desc = from the server". Keep the two arguments in agreement,
// since the diagnostic text is expected to lose its wrapping only when the code it names is the
// error's own.
sql::Error Rpc(ErrorCode code, const std::string& name) {
  return sql::Error(code, "rpc error: code = " + name + " desc = from the server");
}

// The state depends on the code and the phase together: the same Unavailable error is 08S01 for a
// statement but 08001 while connecting. Predefined errors and rpc-shaped ones must meet at the
// same state, as ErrCanceled and kCancelled do at HY008.
TEST(SqlState, FollowsTheErrorsCodeNeverItsText) {
  struct Case {
    sql::Error err;
    Phase phase;
    std::string_view state;
  } cases[] = {
      {Rpc(ErrorCode::kCancelled, "Canceled"), Phase::kStatement, "HY008"},
      {sql::ErrCanceled, Phase::kStatement, "HY008"},
      {sql::ErrDeadlineExceeded, Phase::kStatement, "HYT00"},
      {Rpc(ErrorCode::kAlreadyExists, "AlreadyExists"), Phase::kStatement, "23000"},
      {Rpc(ErrorCode::kFailedPrecondition, "FailedPrecondition"), Phase::kStatement, "23000"},
      {Rpc(ErrorCode::kNotFound, "NotFound"), Phase::kStatement, "42S02"},
      {Rpc(ErrorCode::kInvalidArgument, "InvalidArgument"), Phase::kStatement, "42000"},
      {Rpc(ErrorCode::kAborted, "Aborted"), Phase::kStatement, "40001"},
      {Rpc(ErrorCode::kUnavailable, "Unavailable"), Phase::kStatement, "08S01"},
      {Rpc(ErrorCode::kUnavailable, "Unavailable"), Phase::kConnect, "08001"},
      {Rpc(ErrorCode::kUnauthenticated, "Unauthenticated"), Phase::kConnect, "28000"},
      {Rpc(ErrorCode::kInternal, "Internal"), Phase::kStatement, "HY000"},
      {sql::ErrBadConn, Phase::kStatement, "08S01"},
      {ErrInvalidConn, Phase::kStatement, "08S01"},
      {sql::ErrTxDone, Phase::kStatement, "HY010"},
      // The message alone says nothing: a text that looks like a cancel is not one.
      {sql::Error("rpc error: code = Canceled desc = made up"), Phase::kStatement, "HY000"},
  };
  for (const Case& c : cases) EXPECT_EQ(SqlStateOf(c.err, c.phase), c.state) << c.err;
}

// With the statement given, one code splits by the object concerned: AlreadyExists stays 23000 for
// an INSERT, but becomes 42S01 for a table or view, 42S11 for an index and 42S21 for an added
// column. The rows also vary letter case, a leading comment, TEMP, UNIQUE and a quoted name with a
// space, none of which may hide the object.
TEST(SqlState, WhatTheStatementCreatesOrDropsRefinesExistsAndNotFound) {
  const sql::Error exists = Rpc(ErrorCode::kAlreadyExists, "AlreadyExists");
  const sql::Error missing = Rpc(ErrorCode::kNotFound, "NotFound");
  struct Case {
    // A reference is enough because both errors are locals declared before the table and outlive
    // it.
    const sql::Error& err;
    std::string_view statement;
    std::string_view state;
  } cases[] = {
      {exists, "INSERT INTO t VALUES (1)", "23000"},
      {exists, "create table t (a int)", "42S01"},
      {exists, "/* made */ CREATE TEMP VIEW v AS SELECT 1", "42S01"},
      {exists, "CREATE UNIQUE INDEX i ON t (a)", "42S11"},
      {exists, "ALTER TABLE `odd name` ADD COLUMN a INT", "42S21"},
      {missing, "SELECT * FROM t", "42S02"},
      {missing, "DROP VIEW v", "42S02"},
      {missing, "DROP INDEX i", "42S12"},
      {missing, "ALTER TABLE t RENAME COLUMN a TO b", "42S22"},
      {missing, "ALTER TABLE t RENAME TO u", "42S02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SqlStateOf(c.err, Phase::kStatement, c.statement), c.state) << c.statement;
  }
}

// Cancels and timeouts get a fixed text whatever the error says: the DeadlineExceeded row carries
// "from the server" and still gives "Timeout expired".
TEST(SqlState, DiagnosticsGiveTheServersWordsWithoutTheRpcWrapping) {
  struct Case {
    sql::Error err;
    std::string_view text;
  } cases[] = {
      {Rpc(ErrorCode::kNotFound, "NotFound"), "from the server"},
      {Rpc(ErrorCode::kDeadlineExceeded, "DeadlineExceeded"), "Timeout expired"},
      {sql::ErrDeadlineExceeded, "Timeout expired"},
      {sql::ErrCanceled, "Operation canceled"},
      // Wrapping that names another code than the error's own is the message itself.
      {sql::Error(ErrorCode::kInternal, "rpc error: code = NotFound desc = x"),
       "rpc error: code = NotFound desc = x"},
      {sql::Error(ErrorCode::kInternal, "plain words"), "plain words"},
  };
  for (const Case& c : cases) EXPECT_EQ(odbc::DiagnosticText(c.err), c.text) << c.err;
}

}  // namespace
}  // namespace qob::testing
