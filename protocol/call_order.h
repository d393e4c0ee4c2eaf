#pragma once
// The order of a session's calls, as its client sent them.
//
// A client gives each call that runs something on its session a number larger than the
// one before. A server runs such a call only while no call of the session with a larger
// number has been let in: one that arrives late (its client gave up on it and went on to
// the next, a ROLLBACK perhaps, before the server even saw the cancel) would otherwise run
// after the calls its client made next, in the wrong transaction. A call without a number
// is run in arrival order, as a client that sends none expects.

#include <cstdint>
#include <optional>

#include <grpcpp/client_context.h>
#include <grpcpp/server_context.h>

namespace qob::protocol {

// The metadata key that carries the number, in decimal.
inline constexpr char kCallOrderKey[] = "qob-call-order";

void SetCallOrder(grpc::ClientContext& call, uint64_t order);

// The number the client gave `call`, if it gave one that reads as a number.
std::optional<uint64_t> CallOrderOf(const grpc::ServerContext& call);

}  // namespace qob::protocol
