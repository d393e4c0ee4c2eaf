/*
 * Checks a bit index against its byte or string before BitAt reads it, and returns range failures
 * as errors.
 */
#include "driver/detail/bitmap.h"

#include <string>

namespace qob {

namespace {
// Built once: the message carries no value of the call.
const sql::Error kBitOutOfRange{"out of range"};
}  // namespace

std::pair<bool, sql::Error> GetBitFromByte(uint8_t b, int64_t i) {
  if (i < 0 || i > 7) return {false, kBitOutOfRange};
  const char byte = static_cast<char>(b);
  return {BitAt(std::string_view(&byte, 1), static_cast<size_t>(i)), {}};
}

std::pair<bool, sql::Error> GetBitFromBytes(std::string_view b, int64_t i) {
  const auto length = static_cast<int64_t>(b.size());
  // The sign needs its own test: -1 / 8 is 0 and would pass the length check. With one byte, 7
  // passes and 8 fails.
  if (i < 0 || i / 8 >= length) {
    return {false,
            sql::Error(sql::ErrorCode::kInternal, "bytes.length = " + std::to_string(length) +
                                                      "; i = " + std::to_string(i) + ".")};
  }
  return {BitAt(b, static_cast<size_t>(i)), {}};
}

}  // namespace qob
