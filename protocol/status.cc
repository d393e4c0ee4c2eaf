/*
 * Renders a gRPC status as text, taking the name of its code from the platform's error codes.
 */
#include "protocol/status.h"

#include "platform/error_code.h"

namespace qob::protocol {

std::string CodeName(grpc::StatusCode code) {
  const int n = static_cast<int>(code);
  const auto known = platform::ErrorCodeFromNumber(n);
  // kUnknown for a code other than UNKNOWN means the number has no name, so the number itself is
  // shown.
  if (known == platform::ErrorCode::kUnknown && code != grpc::StatusCode::UNKNOWN) {
    return "Code(" + std::to_string(n) + ")";
  }
  return std::string(platform::ErrorCodeName(known));
}

std::string StatusText(const grpc::Status& status) {
  return "rpc error: code = " + CodeName(status.error_code()) + " desc = " + status.error_message();
}

}  // namespace qob::protocol
