#pragma once
// Decimal numbers with their parse errors.

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace qob::platform {

// An optional sign and decimal digits within the range of a signed integer of `bits`
// bits (8 to 64). Errors: parsing "x": invalid syntax / value out of range.
Result<int64_t> ParseInt(std::string_view text, int bits = 64);

}  // namespace qob::platform
