#pragma once
// Small pieces shared by the driver's units that talk to the server.

#include <memory>
#include <utility>

#include <grpcpp/support/status.h>

#include "protocol/status.h"
#include "sql/error.h"

namespace qob {

// A failed call as an error: "rpc error: code = <name> desc = <description>".
inline sql::Error RpcError(const grpc::Status& status) {
  if (status.ok()) return {};
  return {platform::ErrorCodeFromNumber(status.error_code()), protocol::StatusText(status)};
}

// The access layer takes its interfaces; the driver's operations give its own types.
template <class Interface, class Implementation>
sql::Result<std::unique_ptr<Interface>> AsInterface(
    sql::Result<std::unique_ptr<Implementation>> result) {
  if (!result.ok()) return result.error();
  return std::unique_ptr<Interface>(std::move(*result));
}

}  // namespace qob
