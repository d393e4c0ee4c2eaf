#pragma once
// Completing a statement on the client: every "?" becomes the literal of the next argument.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/location.h"
#include "sql/error.h"
#include "sql/value.h"

namespace qob {

// Bit of a connection's status: the server takes no backslash escapes, so strings are
// escaped by doubling quotes.
inline constexpr uint16_t kStatusNoBackslashEscapes = 0x0200;

// What a connection contributes to the literals.
struct InterpolationSettings {
  uint16_t status = 0;
  platform::Location loc = platform::UTC();
  int64_t maxAllowedPacket = 4194304;
};

// The completed statement; sql::ErrSkip when the placeholders do not match the arguments
// or the result would exceed maxAllowedPacket; the year error of appendDateTime.
sql::Result<std::string> interpolateParams(std::string_view query, std::span<const sql::Arg> args,
                                           const InterpolationSettings& settings);

}  // namespace qob
