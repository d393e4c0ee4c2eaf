#pragma once
// Decimal numbers with their parse errors.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qob::platform {

// An optional sign and decimal digits within the range of a signed integer of `bits`
// bits (8 to 64). Errors: parsing "x": invalid syntax / value out of range.
Result<int64_t> ParseInt(std::string_view text, int bits = 64);

// Appends `value` in decimal, "-" first when negative; nothing is allocated but `out`'s
// own growth, so row paths may call it for every value.
template <class Integer>
void AppendInteger(std::string& out, Integer value) {
  static_assert(sizeof(Integer) <= 8, "at most 64 bits");
  char digits[20];  // "-9223372036854775808" and "18446744073709551615" are the longest
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace qob::platform
