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

sql::Error Rpc(ErrorCode code, const std::string& name) {
  return sql::Error(code, "rpc error: code = " + name + " desc = from the server");
}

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

}  // namespace
}  // namespace qob::testing
