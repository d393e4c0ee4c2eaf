/*
 * Appends values to SQL text: date-times, and strings with their special bytes escaped. The caller
 * adds the surrounding quotes. Both escape writers grow the buffer to the worst case, fill it
 * through a raw pointer and then cut it to the length used.
 */
#include "driver/detail/literals.h"

#include <array>
#include <cstdint>

namespace qob {

namespace {

// "00" "01" ... "99": digits are written in pairs.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// `value` must be 0 to 99, which is not checked; 47 reads entries 94 and 95, "4" and "7".
void PutTwoDigits(char* out, int64_t value) {
  out[0] = kDigitPairs[2 * value];
  out[1] = kDigitPairs[2 * value + 1];
}

// The escaped form of each byte, or 0 when the byte stands for itself.
constexpr std::array<char, 256> kBackslashEscapes = [] {
  std::array<char, 256> escapes{};
  escapes[0x00] = '0';
  escapes['\n'] = 'n';
  escapes['\r'] = 'r';
  escapes[0x1A] = 'Z';
  escapes['"'] = '"';
  escapes['\''] = '\'';
  escapes['\\'] = '\\';
  return escapes;
}();

void EscapeBackslash(std::string& buf, std::string_view v) {
  // The old length is taken before reserveBuffer changes the size, and the pointer after it, since
  // growing may move the data. For the same reason `v` must not point into `buf`.
  size_t pos = buf.size();
  reserveBuffer(buf, 2 * v.size());
  char* out = buf.data();
  for (char c : v) {
    // The cast keeps bytes above 127 from becoming negative indexes. A zero byte is escaped too,
    // as its entry is the character '0', not the value 0.
    if (char escaped = kBackslashEscapes[static_cast<unsigned char>(c)]) {
      out[pos++] = '\\';
      out[pos++] = escaped;
    } else {
      out[pos++] = c;
    }
  }
  buf.resize(pos);
}

// Doubles only the double quote, so the result fits only inside double quotes; backslashes stay
// single.
void EscapeQuotes(std::string& buf, std::string_view v) {
  size_t pos = buf.size();
  reserveBuffer(buf, 2 * v.size());
  char* out = buf.data();
  for (char c : v) {
    if (c == '"') out[pos++] = '"';
    out[pos++] = c;
  }
  buf.resize(pos);
}

}  // namespace

sql::Error appendDateTime(std::string& buf, absl::Time t, absl::TimeZone zone) {
  const absl::TimeZone::CivilInfo civil = zone.At(t);
  const int64_t year = civil.cs.year();
  // Checked on the year in `zone`, before anything is appended, so `buf` is unchanged on failure.
  // It also keeps both halves of the year within two digits.
  if (year < 1 || year > 9999) {
    return sql::Error(sql::ErrorCode::kOutOfRange,
                      "year is not in the range [1, 9999]: " + std::to_string(year));
  }
  const int64_t nanos = absl::ToInt64Nanoseconds(civil.subsecond);

  // 10 characters of date, 9 of time with its space, a point and 9 digits of fraction.
  char text[29];
  PutTwoDigits(text, year / 100);
  PutTwoDigits(text + 2, year % 100);
  text[4] = '-';
  PutTwoDigits(text + 5, civil.cs.month());
  text[7] = '-';
  PutTwoDigits(text + 8, civil.cs.day());
  size_t length = 10;

  if (civil.cs.hour() != 0 || civil.cs.minute() != 0 || civil.cs.second() != 0 || nanos != 0) {
    text[10] = ' ';
    PutTwoDigits(text + 11, civil.cs.hour());
    text[13] = ':';
    PutTwoDigits(text + 14, civil.cs.minute());
    text[16] = ':';
    PutTwoDigits(text + 17, civil.cs.second());
    length = 19;
    if (nanos != 0) {
      text[19] = '.';
      // 123456789 is written as 12, 34, 56, 78 and 9; 500000000 is trimmed to ".5".
      PutTwoDigits(text + 20, nanos / 10000000);
      PutTwoDigits(text + 22, nanos / 100000 % 100);
      PutTwoDigits(text + 24, nanos / 1000 % 100);
      PutTwoDigits(text + 26, nanos / 10 % 100);
      text[28] = static_cast<char>('0' + nanos % 10);
      // A non-zero fraction always keeps at least one digit.
      length = 29;
      while (text[length - 1] == '0') --length;
    }
  }
  buf.append(text, length);
  return {};
}

// Also changes the size, so callers must cut off what they do not fill. Doubling the length keeps
// repeated appends cheap: 100 bytes plus 10 reserves 210 when capacity is short.
void reserveBuffer(std::string& buf, std::size_t appendSize) {
  const size_t length = buf.size();
  if (buf.capacity() < length + appendSize) buf.reserve(2 * length + appendSize);
  buf.resize(length + appendSize);
}

// Byte strings and texts are both plain bytes here, so each pair shares one writer.
void escapeBytesBackslash(std::string& buf, std::string_view v) { EscapeBackslash(buf, v); }
void escapeStringBackslash(std::string& buf, std::string_view v) { EscapeBackslash(buf, v); }
void escapeBytesQuotes(std::string& buf, std::string_view v) { EscapeQuotes(buf, v); }
void escapeStringQuotes(std::string& buf, std::string_view v) { EscapeQuotes(buf, v); }

}  // namespace qob
