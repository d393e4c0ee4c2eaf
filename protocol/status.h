#pragma once
// The text of a failed call, as it reaches error lines and logs.

#include <string>

#include <grpcpp/support/status.h>

namespace qob::protocol {

// "OK", "Canceled", ... "Unauthenticated"; "Code(<n>)" for a number outside 0..16.
std::string CodeName(grpc::StatusCode code);

// "rpc error: code = <name> desc = <message>".
std::string StatusText(const grpc::Status& status);

}  // namespace qob::protocol
