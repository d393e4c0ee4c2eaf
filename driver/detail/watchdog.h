#pragma once
// Cancelling a gRPC call that waits longer than allowed for one step (sending a request,
// receiving a response) while the call itself may last as long as it likes.

#include <atomic>
#include <chrono>
#include <cstdint>

#include <grpcpp/client_context.h>

namespace qob {

// While it lives, the call of `context` is cancelled once `limit` has passed, and
// `fired` is set before that. A zero limit watches nothing. One thread serves every
// watch of the process, started on first use.
class Watch {
 public:
  Watch(grpc::ClientContext* context, std::chrono::nanoseconds limit, std::atomic<bool>* fired);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  // Waits for a cancel in progress, so the context may go right after.
  ~Watch();

 private:
  uint64_t id_ = 0;  // 0 when nothing is watched
};

}  // namespace qob
