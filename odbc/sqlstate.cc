#include "odbc/sqlstate.h"

#include "driver/errors.h"
#include "sql/context.h"

namespace qobodbc {
namespace {

// The driver reports a failed call as "rpc error: code = <name> desc = <description>".
std::string_view RpcCode(const std::string& message) {
  constexpr std::string_view kPrefix = "rpc error: code = ";
  std::string_view text(message);
  if (!text.starts_with(kPrefix)) return {};
  text.remove_prefix(kPrefix.size());
  return text.substr(0, text.find(' '));
}

std::string_view ConnectState(std::string_view code) {
  if (code == "Unauthenticated") return "28000";
  if (code == "DeadlineExceeded") return "HYT00";
  if (code == "Cancelled") return "HY008";
  return "08001";
}

std::string_view StatementState(std::string_view code) {
  if (code == "InvalidArgument" || code == "NotFound" || code == "AlreadyExists") return "42000";
  if (code == "Cancelled") return "HY008";
  if (code == "DeadlineExceeded") return "HYT00";
  // The server forgets a session it closed; either way this session is gone.
  if (code == "Unavailable" || code == "Unauthenticated") return "08S01";
  return "HY000";
}

}  // namespace

std::string_view SqlStateOf(const sql::Error& err, Phase phase) {
  if (err == sql::ErrCanceled) return "HY008";
  if (err == sql::ErrDeadlineExceeded) return "HYT00";
  if (err == sql::ErrBadConn || err == qob::ErrInvalidConn) {
    return phase == Phase::kConnect ? "08001" : "08S01";
  }
  // Interpolation writes times only for years 1 to 9999.
  if (err.message().starts_with("year is not in the range")) return "22008";
  const std::string_view code = RpcCode(err.message());
  if (phase == Phase::kConnect) return ConnectState(code);
  return code.empty() ? "HY000" : StatementState(code);
}

}  // namespace qobodbc
