#include "odbc/sqlstate.h"

namespace qob::odbc {
namespace {

using sql::ErrorCode;

std::string_view ConnectState(ErrorCode code) {
  switch (code) {
    case ErrorCode::kUnauthenticated:
      return "28000";
    case ErrorCode::kDeadlineExceeded:
      return "HYT00";
    case ErrorCode::kCancelled:
      return "HY008";
    default:
      return "08001";
  }
}

std::string_view StatementState(ErrorCode code) {
  switch (code) {
    case ErrorCode::kCancelled:
      return "HY008";
    case ErrorCode::kDeadlineExceeded:
      return "HYT00";
    case ErrorCode::kAlreadyExists:
    case ErrorCode::kFailedPrecondition:
      return "23000";  // the server's constraint violations
    case ErrorCode::kNotFound:
      return "42S02";
    case ErrorCode::kInvalidArgument:
    case ErrorCode::kPermissionDenied:
      return "42000";
    case ErrorCode::kAborted:
      return "40001";  // a busy database or a lost transaction: the caller may run it again
    case ErrorCode::kOutOfRange:
      return "22008";  // a time argument outside the years 1 to 9999
    // The server forgets a session it closed; either way this session is gone.
    case ErrorCode::kUnavailable:
    case ErrorCode::kUnauthenticated:
      return "08S01";
    default:
      return "HY000";
  }
}

}  // namespace

std::string_view SqlStateOf(const sql::Error& err, Phase phase) {
  // The access layer's own sequencing errors share their codes with the server's
  // constraint violations; they are told apart by identity.
  if (err == sql::ErrTxDone) return "HY010";
  if (err == sql::ErrRowsClosed) return "24000";
  if (err == sql::ErrDBClosed) return "08003";
  return phase == Phase::kConnect ? ConnectState(err.code()) : StatementState(err.code());
}

}  // namespace qob::odbc
