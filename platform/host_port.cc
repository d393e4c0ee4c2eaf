/*
 * Splits an address at its last colon once it knows whether the host is bracketed, and reports the
 * first rule broken as an error. The port is taken as it stands, so it may be empty or not a
 * number.
 */
#include "platform/host_port.h"

#include <string>

namespace qob::platform {

Result<HostPort> SplitHostPort(std::string_view address) {
  const auto failure = [address](std::string_view why) {
    return Error(address.empty() ? std::string(why)
                                 : "address " + std::string(address) + ": " + std::string(why));
  };
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";

  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return failure(kMissingPort);

  std::string_view host;
  // Brackets may appear only around the host, and only as its first and last byte.
  std::size_t bracketsFrom = 0;
  // The colon found above means there is a first byte to look at.
  if (address[0] == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) return failure("missing ']' in address");
    // In "[::1]" the last colon lies inside the brackets, so the port is missing; "[::1]:80:90"
    // has one colon too many.
    if (close + 1 != colon) {
      // Either nothing follows the ']', or something other than the last colon does.
      const bool colonFollows = close + 1 < address.size() && address[close + 1] == ':';
      return failure(colonFollows ? kTooManyColons : kMissingPort);
    }
    host = address.substr(1, close - 1);
    bracketsFrom = close + 1;
  } else {
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return failure(kTooManyColons);
  }
  // Steps over the opening bracket already accepted, so "[a[b]:1" still fails on its second one.
  const std::size_t openFrom = bracketsFrom == 0 ? 0 : 1;
  if (address.find('[', openFrom) != std::string_view::npos) {
    return failure("unexpected '[' in address");
  }
  if (address.find(']', bracketsFrom) != std::string_view::npos) {
    return failure("unexpected ']' in address");
  }
  return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

}  // namespace qob::platform
