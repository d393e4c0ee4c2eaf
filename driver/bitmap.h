#pragma once
// Bits of NULL bitmaps: column j is bit (j mod 8) of byte (j div 8), least significant first.

#include <cstdint>
#include <string_view>
#include <utility>

#include "sql/error.h"

namespace qob {

// (bit set, error): "out of range" for i outside 0..7.
std::pair<bool, sql::Error> GetBitFromByte(uint8_t b, int64_t i);

// (bit set, error): "bytes.length = <len>; i = <i>." for i outside the string.
std::pair<bool, sql::Error> GetBitFromBytes(std::string_view b, int64_t i);

}  // namespace qob
