/*
 * Writes a call's order number into its gRPC metadata as decimal text, and parses it back on the
 * receiving side.
 */
#include "protocol/call_order.h"

#include <charconv>
#include <string>

namespace qob::protocol {

void SetCallOrder(grpc::ClientContext& call, uint64_t order) {
  call.AddMetadata(kCallOrderKey, std::to_string(order));
}

std::optional<uint64_t> CallOrderOf(const grpc::ServerContext& call) {
  const auto& metadata = call.client_metadata();
  const auto found = metadata.find(kCallOrderKey);
  if (found == metadata.end()) return std::nullopt;
  const grpc::string_ref text = found->second;
  uint64_t order = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), order);
  // Parsing stops at the first non-digit, so "12x" yields 12 without an error and only the `end`
  // check rejects it. Empty or overflowing text sets `error`.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return order;
}

}  // namespace qob::protocol
