/*
 * Parses signed decimals by checking the syntax of the whole text first, then building an unsigned
 * magnitude against the width's limit.
 */
#include "platform/numbers.h"

#include <string>

#include "platform/quote.h"

namespace qob::platform {

Result<int64_t> ParseInt(std::string_view text, int bits) {
  const auto failure = [text](std::string_view why) {
    return Error("parsing " + Quote(text) + ": " + std::string(why));
  };
  if (bits < 1 || bits > 64) return failure("invalid bit size " + std::to_string(bits));

  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (digits.empty()) return failure("invalid syntax");
  for (const char c : digits) {
    if (c < '0' || c > '9') return failure("invalid syntax");
  }

  // Magnitudes up to 2^(bits-1) fit when negative, one less when positive.
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  uint64_t magnitude = 0;
  for (const char c : digits) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying: at 8 bits, "128" reaches magnitude 12 with digit 8, and 12
    // exceeds (127 - 8) / 10 = 11, while "-128" has limit 128 and passes.
    if (magnitude > (limit - digit) / 10) return failure("value out of range");
    magnitude = magnitude * 10 + digit;
  }
  // Negating while unsigned lets the lowest value through without signed overflow.
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace qob::platform
