#pragma once
// The gRPC context of one call, tied to the context of the caller who made it.

#include <chrono>
#include <optional>

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include "sql/context.h"
#include "sql/error.h"

namespace qob {

// The call ends at the caller's deadline or `limit` from now, whichever comes first (a
// zero limit sets none), and as soon as the caller cancels. Not movable: gRPC keeps the
// address of its context.
class Call {
 public:
  Call(const sql::Context& ctx, std::chrono::nanoseconds limit);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  grpc::ClientContext* context() { return &context_; }

  // The error of a finished call: the caller's ErrCanceled or ErrDeadlineExceeded when
  // the caller's context ended it, otherwise "rpc error: ..." (none for success).
  sql::Error ErrorOf(const grpc::Status& status) const;

 private:
  const sql::Context ctx_;
  bool callersDeadline_ = false;  // the call's deadline is the caller's, not the limit
  grpc::ClientContext context_;
  // Declared after context_: dropped first, waiting for a cancel in progress.
  sql::Context::Registration cancellation_;
};

}  // namespace qob
