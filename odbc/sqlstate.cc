#include "odbc/sqlstate.h"

#include "odbc/statement_kind.h"
#include "platform/error_code.h"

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

std::string_view StatementState(ErrorCode code, SchemaObject object) {
  switch (code) {
    case ErrorCode::kCancelled:
      return "HY008";
    case ErrorCode::kDeadlineExceeded:
      return "HYT00";
    case ErrorCode::kAlreadyExists:
      switch (object) {
        case SchemaObject::kTable:
          return "42S01";
        case SchemaObject::kIndex:
          return "42S11";
        case SchemaObject::kColumn:
          return "42S21";
        case SchemaObject::kNone:
          return "23000";  // a duplicate key
      }
      return "23000";
    case ErrorCode::kFailedPrecondition:
      return "23000";  // the server's other constraint violations
    case ErrorCode::kNotFound:
      switch (object) {
        case SchemaObject::kIndex:
          return "42S12";
        case SchemaObject::kColumn:
          return "42S22";
        default:
          return "42S02";
      }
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

std::string_view SqlStateOf(const sql::Error& err, Phase phase, std::string_view statement) {
  // The access layer's own sequencing errors share their codes with the server's
  // constraint violations; they are told apart by identity.
  if (err == sql::ErrTxDone) return "HY010";
  if (err == sql::ErrRowsClosed) return "24000";
  if (err == sql::ErrDBClosed) return "08003";
  if (phase == Phase::kConnect) return ConnectState(err.code());
  return StatementState(err.code(), statement.empty() ? SchemaObject::kNone : ObjectOf(statement));
}

std::string DiagnosticText(const sql::Error& err) {
  switch (err.code()) {
    case ErrorCode::kCancelled:
      return "Operation canceled";
    case ErrorCode::kDeadlineExceeded:
      return "Timeout expired";
    default:
      break;
  }
  // The driver's edge wraps what the server said as "rpc error: code = <Name> desc = ...",
  // with the name of the error's own code; that wrapping is taken off again.
  const std::string& message = err.message();
  const std::string wrapping =
      "rpc error: code = " + std::string(platform::ErrorCodeName(err.code())) + " desc = ";
  if (message.starts_with(wrapping) && message.size() > wrapping.size()) {
    return message.substr(wrapping.size());
  }
  return message;
}

}  // namespace qob::odbc
