#pragma once
// Bits of NULL bitmaps: column j is bit (j mod 8) of byte (j div 8), least significant first.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "sql/error.h"

namespace qob {

// Bit i of `bytes`, unchecked: the caller knows that byte i / 8 is there. The one place
// that says how bitmaps number their bits; the row decoder calls it for every column.
inline bool BitAt(std::string_view bytes, size_t i) {
  return ((static_cast<unsigned char>(bytes[i / 8]) >> (i % 8)) & 1) != 0;
}

// (bit set, error): "out of range" for i outside 0..7.
std::pair<bool, sql::Error> GetBitFromByte(uint8_t b, int64_t i);

// (bit set, error): "bytes.length = <len>; i = <i>." for i outside the string.
std::pair<bool, sql::Error> GetBitFromBytes(std::string_view b, int64_t i);

}  // namespace qob
