/*
 * Turns one SQL value into the C representation an ODBC application asked for, and reports the
 * result as an Outcome that Describe maps to an SQLSTATE. ConvertFixed serves fixed-size targets:
 * it first reads the value into a common form, a Number, a GUID or a Moment, and then range-checks
 * and stores that form. Character and binary targets go through Pieces instead. Start lays out the
 * whole value once, and each Write copies the next part and moves the shared offset on, so Start
 * must come before the first Write. Loss of a fraction still stores the value with a warning,
 * while a value that does not fit is refused before the data buffer is touched.
 */
#include "odbc/convert.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <variant>

#include "absl/time/civil_time.h"
#include "absl/time/clock.h"
#include "odbc/c_types.h"
#include "odbc/text.h"
#include "platform/float_text.h"
#include "platform/numbers.h"
#include "platform/time_text.h"

namespace qob::odbc {
namespace {

using platform::AppendInteger;

// ---- Reading a value as a number ----------------------------------------------------

// An integer of either sign up to 64 bits of magnitude: signed and unsigned 64-bit values
// both fit.
struct Exact {
  // Sign and magnitude are kept apart because no single 64-bit type spans both -2^63 and 2^64-1.
  bool negative = false;
  uint64_t magnitude = 0;
};
using Number = std::variant<Exact, double>;

Exact ExactOf(int64_t v) {
  // Negating after the cast to unsigned keeps INT64_MIN defined: its magnitude comes out as 2^63,
  // where -v would overflow.
  return v < 0 ? Exact{true, 0 - static_cast<uint64_t>(v)} : Exact{false, static_cast<uint64_t>(v)};
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Tries the exact forms before double, because a double cannot hold every integer above 2^53.
// "18446744073709551615" overflows int64_t, is taken by the uint64_t attempt and stays exact;
// "1.5" stops both integer attempts at the point and becomes a double. Each attempt must consume
// the text to its end, so "12abc" gives nullopt.
std::optional<Number> ParseNumber(std::string_view text) {
  text = TrimSpaces(text);
  // std::from_chars does not accept a leading plus sign, so it has to go first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* end = text.data() + text.size();
  int64_t i = 0;
  if (auto [p, ec] = std::from_chars(text.data(), end, i); ec == std::errc() && p == end) {
    return ExactOf(i);
  }
  uint64_t u = 0;
  if (auto [p, ec] = std::from_chars(text.data(), end, u); ec == std::errc() && p == end) {
    return Exact{false, u};
  }
  double d = 0;
  if (auto [p, ec] = std::from_chars(text.data(), end, d); ec == std::errc() && p == end) {
    return d;
  }
  return std::nullopt;
}

// A UINT64 column carries its 64 bits in a signed value; read them back as unsigned.
bool ReadsUnsigned(const TypeInfo& type) { return type.name == "UINT64"; }

// Yields either a Number or the reason there is none: text that does not parse is kInvalidText,
// while values with no numeric reading, such as times and bytes, are kUnsupported. Callers must
// test for the Outcome before taking the Number.
std::variant<Number, Outcome> NumberOf(const sql::Value& value, const TypeInfo& type) {
  if (const auto* i = std::get_if<int64_t>(&value)) {
    // A stored -1 in such a column therefore reads as 18446744073709551615.
    if (ReadsUnsigned(type)) return Number(Exact{false, static_cast<uint64_t>(*i)});
    return Number(ExactOf(*i));
  }
  if (const auto* d = std::get_if<double>(&value)) return Number(*d);
  if (const auto* b = std::get_if<bool>(&value)) return Number(Exact{false, *b ? 1u : 0u});
  if (const auto* s = std::get_if<std::string>(&value)) {
    if (auto parsed = ParseNumber(*s)) return *parsed;
    return Outcome::kInvalidText;
  }
  return Outcome::kUnsupported;
}

// Rounds magnitudes above 2^53 that a double cannot represent, so integer targets work on the
// Exact itself.
double ToDouble(const Exact& e) {
  const auto d = static_cast<double>(e.magnitude);
  return e.negative ? -d : d;
}

// ---- Writing fixed-size values -------------------------------------------------------

template <class T>
Outcome Store(const Target& target, T value, Outcome outcome = Outcome::kOk) {
  // The copy goes through memcpy because the application's buffer need not be aligned for T. A
  // null data pointer skips the value but still reports its length.
  if (target.data != nullptr) std::memcpy(target.data, &value, sizeof(T));
  if (target.lengthOrIndicator != nullptr) *target.lengthOrIndicator = sizeof(T);
  return outcome;
}

struct IntegerType {
  int bits;
  bool isSigned;
};

// Empty for unknown and non-integer C types, which is how ConvertFixed knows to try the other
// kinds of target.
std::optional<IntegerType> IntegerTypeOf(SQLSMALLINT cType) {
  const CType* type = CTypeOf(cType);
  if (type == nullptr || type->kind != CKind::kInteger) return std::nullopt;
  return IntegerType{static_cast<int>(type->size * 8), type->isSigned};
}

// The value as two's complement bits of the target's width, stored in its C type.
Outcome StoreInteger(const Target& target, const IntegerType& type, uint64_t bits,
                     Outcome outcome) {
  // The casts keep the low bits, so a negative value arrives correctly at each width: -1 is 64 one
  // bits and becomes 0xFF for an 8-bit target. The range must have been checked before, since
  // nothing here notices lost high bits.
  switch (type.bits) {
    case 8:
      return type.isSigned ? Store(target, static_cast<int8_t>(bits), outcome)
                           : Store(target, static_cast<uint8_t>(bits), outcome);
    case 16:
      return type.isSigned ? Store(target, static_cast<int16_t>(bits), outcome)
                           : Store(target, static_cast<uint16_t>(bits), outcome);
    case 32:
      return type.isSigned ? Store(target, static_cast<int32_t>(bits), outcome)
                           : Store(target, static_cast<uint32_t>(bits), outcome);
    default:
      return type.isSigned ? Store(target, static_cast<int64_t>(bits), outcome)
                           : Store(target, bits, outcome);
  }
}

// Range-checks against the target's width, then hands two's complement bits to StoreInteger. An
// Exact is compared by magnitude with a separate limit for each sign: for a signed 8-bit target
// these are 127 and 128, so -128 passes and 128 does not. A double is truncated towards zero
// first, and losing a fraction is only a warning.
Outcome ToInteger(const Number& number, const IntegerType& type, const Target& target) {
  // The 64-bit unsigned case stands apart because shifting a 64-bit value by 64 is undefined.
  const uint64_t positiveMax =
      type.isSigned ? (uint64_t{1} << (type.bits - 1)) - 1
                    : (type.bits == 64 ? UINT64_MAX : (uint64_t{1} << type.bits) - 1);
  // Zero for unsigned targets, so every negative Exact with a nonzero magnitude is refused.
  const uint64_t negativeMax = type.isSigned ? uint64_t{1} << (type.bits - 1) : 0;
  if (const auto* exact = std::get_if<Exact>(&number)) {
    if (exact->magnitude > (exact->negative ? negativeMax : positiveMax)) {
      return Outcome::kOutOfRange;
    }
    const uint64_t bits = exact->negative ? 0 - exact->magnitude : exact->magnitude;
    return StoreInteger(target, type, bits, Outcome::kOk);
  }
  const double d = std::get<double>(number);
  const double whole = std::trunc(d);
  // Compared as doubles: 2^bits and 2^(bits-1) are exact, their neighbours below are not.
  const double limit = std::ldexp(1.0, type.isSigned ? type.bits - 1 : type.bits);
  const double lowest = type.isSigned ? -limit : 0.0;
  // The test is on the truncated value: for a signed 8-bit target -128.9 is stored as -128 with
  // kFractionTruncated, and for an unsigned one -0.5 becomes 0. It must precede the casts below,
  // because converting a NaN or an out-of-range double to an integer is undefined.
  if (std::isnan(d) || whole >= limit || whole < lowest) return Outcome::kOutOfRange;
  const uint64_t bits =
      whole < 0 ? 0 - static_cast<uint64_t>(-whole) : static_cast<uint64_t>(whole);
  return StoreInteger(target, type, bits, whole != d ? Outcome::kFractionTruncated : Outcome::kOk);
}

Outcome ToBit(const Number& number, const Target& target) {
  const double d = std::holds_alternative<Exact>(number) ? ToDouble(std::get<Exact>(number))
                                                         : std::get<double>(number);
  // Values from 0 up to but not including 2 are accepted: 0.5 is stored as 0 and 1.5 as 1, both
  // with kFractionTruncated, while 2 and anything negative are out of range.
  if (std::isnan(d) || d < 0 || d >= 2) return Outcome::kOutOfRange;
  const auto bit = static_cast<unsigned char>(d >= 1 ? 1 : 0);
  return Store(target, bit, d == 0 || d == 1 ? Outcome::kOk : Outcome::kFractionTruncated);
}

Outcome ToFloating(const Number& number, SQLSMALLINT cType, const Target& target) {
  const double d = std::holds_alternative<Exact>(number) ? ToDouble(std::get<Exact>(number))
                                                         : std::get<double>(number);
  if (cType == SQL_C_DOUBLE) return Store(target, d);
  // Only finite values can be out of range; infinities and NaN have a float form and pass through.
  // Loss of precision in the narrowing is not reported.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return Outcome::kOutOfRange;
  return Store(target, static_cast<float>(d));
}

// ---- Dates and times -------------------------------------------------------------------

// A date, a clock time or both, with nanoseconds.
using Moment = platform::TimeText;

// Splits the instant into civil fields in the time's own zone, then leaves out the part that the
// column's type lacks. The To functions rely on that absence to tell a missing date or clock from
// a zero one.
Moment MomentOf(const sql::Time& time, const TypeInfo& type) {
  const absl::TimeZone::CivilInfo civil = time.zone.At(time.instant);
  Moment moment;
  if (type.sqlType != SQL_TYPE_TIME) moment.date = absl::CivilDay(civil.cs);
  if (type.sqlType != SQL_TYPE_DATE) moment.clock = civil.cs;
  moment.nanos = static_cast<int32_t>(absl::ToInt64Nanoseconds(civil.subsecond));
  return moment;
}

// Text is parsed as a date, a clock time or both, whatever the column's type; only a sql::Time
// consults the type.
std::variant<Moment, Outcome> MomentOf(const sql::Value& value, const TypeInfo& type) {
  if (const auto* time = std::get_if<sql::Time>(&value)) return MomentOf(*time, type);
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (auto moment = platform::ParseTimeText(TrimSpaces(*text))) return *moment;
    return Outcome::kInvalidText;
  }
  return Outcome::kUnsupported;
}

// The year field of the ODBC structures is a signed 16-bit SQLSMALLINT, so a year outside this
// range would be changed by the cast.
bool YearFits(const absl::CivilDay& day) { return day.year() >= -32768 && day.year() <= 32767; }

Outcome ToDate(const Moment& moment, const Target& target) {
  // A time of day alone has no date to give and is refused, unlike in ToTimestamp, which supplies
  // one.
  if (!moment.date) return Outcome::kInvalidText;
  if (!YearFits(*moment.date)) return Outcome::kDatetimeOverflow;
  SQL_DATE_STRUCT date{static_cast<SQLSMALLINT>(moment.date->year()),
                       static_cast<SQLUSMALLINT>(moment.date->month()),
                       static_cast<SQLUSMALLINT>(moment.date->day())};
  // Dropping midnight loses nothing, so only a nonzero time of day earns the truncation warning.
  const bool timeOfDay =
      moment.clock && (moment.clock->hour() != 0 || moment.clock->minute() != 0 ||
                       moment.clock->second() != 0 || moment.nanos != 0);
  return Store(target, date, timeOfDay ? Outcome::kFractionTruncated : Outcome::kOk);
}

Outcome ToTime(const Moment& moment, const Target& target) {
  if (!moment.clock) return Outcome::kInvalidText;
  SQL_TIME_STRUCT time{static_cast<SQLUSMALLINT>(moment.clock->hour()),
                       static_cast<SQLUSMALLINT>(moment.clock->minute()),
                       static_cast<SQLUSMALLINT>(moment.clock->second())};
  // A date that came with the time is dropped without a warning; only a lost fraction of a second
  // is reported.
  return Store(target, time, moment.nanos != 0 ? Outcome::kFractionTruncated : Outcome::kOk);
}

Outcome ToTimestamp(const Moment& moment, const Target& target) {
  // A time of day alone falls on today's date.
  const absl::CivilDay day =
      moment.date ? *moment.date : absl::ToCivilDay(absl::Now(), absl::LocalTimeZone());
  if (!YearFits(day)) return Outcome::kDatetimeOverflow;
  // A date without a clock becomes midnight of that day.
  const absl::CivilSecond clock = moment.clock ? *moment.clock : absl::CivilSecond();
  SQL_TIMESTAMP_STRUCT ts{static_cast<SQLSMALLINT>(day.year()),
                          static_cast<SQLUSMALLINT>(day.month()),
                          static_cast<SQLUSMALLINT>(day.day()),
                          static_cast<SQLUSMALLINT>(moment.clock ? clock.hour() : 0),
                          static_cast<SQLUSMALLINT>(moment.clock ? clock.minute() : 0),
                          static_cast<SQLUSMALLINT>(moment.clock ? clock.second() : 0),
                          static_cast<SQLUINTEGER>(moment.nanos)};
  return Store(target, ts);
}

// ---- GUIDs -----------------------------------------------------------------------------

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", in braces or not.
std::optional<SQLGUID> ParseGuid(std::string_view text) {
  text = TrimSpaces(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  unsigned char bytes[16];
  size_t n = 0;
  // Walks the 36 characters in steps of one for a hyphen and two for a byte. The digit groups
  // between hyphens all have even lengths, so i + 1 stays inside the text and exactly 16 bytes are
  // filled.
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i++] != '-') return std::nullopt;
      continue;
    }
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[n++] = static_cast<unsigned char>(high << 4 | low);
    i += 2;
  }
  SQLGUID guid{};
  // The first three fields are numbers and are assembled by shifts, so the result does not depend
  // on the host's byte order, while Data4 is a plain byte array.
  // "00112233-4455-6677-8899-AABBCCDDEEFF" gives Data1 0x00112233, Data2 0x4455, Data3 0x6677 and
  // Data4 starting 0x88, 0x99.
  guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid.Data4, bytes + 8, 8);
  return guid;
}

// ---- Text of non-text values ---------------------------------------------------------

void AppendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + 2 * bytes.size());
  // The loop variable is unsigned so that bytes from 0x80 up shift to an index of 8 to 15 and not
  // to a negative one.
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
}

// The text of a time as its column's type has it; gives how many leading bytes must fit
// (everything but the fraction of a second).
size_t AppendTimeText(std::string& out, const sql::Time& time, const TypeInfo& type) {
  // The count returned is the size of `out`, so `out` must be empty on entry for it to mean this
  // text alone.
  const absl::TimeZone::CivilInfo civil = time.zone.At(time.instant);
  if (type.sqlType != SQL_TYPE_TIME) platform::AppendDateText(out, civil.cs);
  if (type.sqlType == SQL_TYPE_DATE) return out.size();
  if (type.sqlType != SQL_TYPE_TIME) out += ' ';
  platform::AppendClockText(out, civil.cs);
  const size_t whole = out.size();
  if (int64_t nanos = absl::ToInt64Nanoseconds(civil.subsecond); nanos != 0) {
    char fraction[10];
    // Digits are filled from the right to keep leading zeros, then trailing zeros are cut:
    // 120000000 ns becomes ".12" and 5000000 ns becomes ".005". The trimming loop ends because
    // nanos is nonzero here.
    for (int i = 8; i >= 0; --i, nanos /= 10) fraction[i] = static_cast<char>('0' + nanos % 10);
    size_t digits = 9;
    while (fraction[digits - 1] == '0') --digits;
    out += '.';
    out.append(fraction, digits);
  }
  return whole;
}

// The digits before the point of a double's text; all of it in exponent notation.
size_t WholeDigits(std::string_view text) {
  // Cutting "1.5e+20" after the point would change its magnitude, so such text must fit whole;
  // "123.45" needs only its first 3 characters.
  if (text.find_first_of("eIN") != std::string_view::npos) return text.size();
  const size_t point = text.find('.');
  return point == std::string_view::npos ? text.size() : point;
}

}  // namespace

// The flag is true for the outcomes that are errors and false for success and the class 01
// warnings, where a value may have been delivered.
OutcomeText Describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return {"", "", false};
    case Outcome::kTruncated:
      return {"01004", "String data, right truncated", false};
    case Outcome::kFractionTruncated:
      return {"01S07", "Fractional truncation", false};
    case Outcome::kNoIndicator:
      return {"22002", "Indicator variable required but not supplied", true};
    case Outcome::kOutOfRange:
      return {"22003", "Numeric value out of range", true};
    case Outcome::kDatetimeOverflow:
      return {"22008", "Datetime field overflow", true};
    case Outcome::kInvalidText:
      return {"22018", "Invalid character value for cast", true};
    case Outcome::kUnsupported:
      return {"07006", "Restricted data type attribute violation", true};
  }
  return {"HY000", "General error", true};
}

// A size of 0 in the C type table marks the variable-length types. An unknown type gives false
// here, so false alone does not mean the type is supported.
bool IsVariableLength(SQLSMALLINT cType) {
  const CType* type = CTypeOf(cType);
  return type != nullptr && type->size == 0;
}

// The buffer length counts only for variable-length types; for fixed ones it is ignored. 0 means
// the type is unknown or the buffer has no usable length.
size_t ElementSize(SQLSMALLINT cType, SQLLEN bufferLength) {
  const CType* type = CTypeOf(cType);
  if (type == nullptr) return 0;
  if (type->size != 0) return type->size;
  return bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
}

bool IsSupportedCType(SQLSMALLINT cType) {
  // Numeric structures go into parameters only.
  const CType* type = CTypeOf(cType);
  return type != nullptr && type->kind != CKind::kNumeric;
}

Outcome WriteNull(const Target& target) {
  // The indicator is the only place a null can be reported, so without one the conversion fails.
  // The data buffer is left as it was.
  if (target.lengthOrIndicator == nullptr) return Outcome::kNoIndicator;
  *target.lengthOrIndicator = SQL_NULL_DATA;
  return Outcome::kOk;
}

// Picks the reading by target type: integers, then bit and floating, then GUID, and everything
// else as a date or time. Since the last switch defaults to a timestamp, character, binary and
// unsupported C types must be kept out by the caller.
Outcome ConvertFixed(const sql::Value& value, const TypeInfo& type, const Target& target) {
  if (std::holds_alternative<sql::Null>(value)) return WriteNull(target);
  const SQLSMALLINT cType = target.cType;
  if (const std::optional<IntegerType> integer = IntegerTypeOf(cType)) {
    auto number = NumberOf(value, type);
    if (const auto* failed = std::get_if<Outcome>(&number)) return *failed;
    return ToInteger(std::get<Number>(number), *integer, target);
  }
  if (cType == SQL_C_BIT || cType == SQL_C_DOUBLE || cType == SQL_C_FLOAT) {
    auto number = NumberOf(value, type);
    if (const auto* failed = std::get_if<Outcome>(&number)) return *failed;
    return cType == SQL_C_BIT ? ToBit(std::get<Number>(number), target)
                              : ToFloating(std::get<Number>(number), cType, target);
  }
  if (cType == SQL_C_GUID) {
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return Outcome::kUnsupported;
    auto guid = ParseGuid(*text);
    return guid ? Store(target, *guid) : Outcome::kInvalidText;
  }
  auto moment = MomentOf(value, type);
  if (const auto* failed = std::get_if<Outcome>(&moment)) return *failed;
  switch (cType) {
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
      return ToDate(std::get<Moment>(moment), target);
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME:
      return ToTime(std::get<Moment>(moment), target);
    default:
      return ToTimestamp(std::get<Moment>(moment), target);
  }
}

// Prepares a value for Write and resets all state, so one object can serve value after value.
// Nulls must be handled beforehand, because a value matching none of the tested kinds ends in
// std::get<sql::Time>, which throws. `data_` is only a view, into `owned_`, `wide_` or the
// caller's own string, so a string value must stay alive and unchanged until its last Write.
Outcome Pieces::Start(const sql::Value& value, const TypeInfo& type, SQLSMALLINT cType) {
  owned_.clear();
  wide_.clear();
  offset_ = 0;
  mustFit_ = 0;
  done_ = false;
  piecewise_ = true;
  terminator_ = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;

  std::string_view text;
  if (const auto* s = std::get_if<std::string>(&value)) {
    text = *s;
  } else if (const auto* bytes = std::get_if<sql::Bytes>(&value)) {
    if (cType == SQL_C_BINARY) {
      text = bytes->data;
    } else {
      // For a character target bytes become two hex digits each, and `owned_` keeps that text
      // alive for the view.
      AppendHex(owned_, bytes->data);
      text = owned_;
    }
  } else if (cType == SQL_C_BINARY) {
    return Outcome::kUnsupported;
  } else {
    // Numbers and times are not handed out in pieces: they fit whole, or lose only what
    // the standard lets go (the fraction), or do not fit at all.
    piecewise_ = false;
    if (const auto* i = std::get_if<int64_t>(&value)) {
      if (ReadsUnsigned(type)) {
        AppendInteger(owned_, static_cast<uint64_t>(*i));
      } else {
        AppendInteger(owned_, *i);
      }
      mustFit_ = owned_.size();
    } else if (const auto* d = std::get_if<double>(&value)) {
      platform::AppendFloat(owned_, *d);
      // Only the digits before the point are required, so a short buffer may cost decimals but
      // never leading digits.
      mustFit_ = WholeDigits(owned_);
    } else if (const auto* b = std::get_if<bool>(&value)) {
      owned_ = *b ? "1" : "0";
      mustFit_ = 1;
    } else {
      mustFit_ = AppendTimeText(owned_, std::get<sql::Time>(value), type);
    }
    text = owned_;
  }
  if (cType != SQL_C_WCHAR) {
    data_ = text;
    return Outcome::kOk;
  }
  // The whole value is converted once, so that reading it in pieces stays linear.
  AppendUtf16(wide_, text);
  if (!piecewise_) {
    // `mustFit_` was counted in bytes of the narrow text, but Write compares it with room in the
    // wide buffer. Converting the same prefix gives the wide size: the 3 bytes of "123" become 6.
    std::u16string head;
    AppendUtf16(head, text.substr(0, mustFit_));
    mustFit_ = head.size() * sizeof(char16_t);
  }
  data_ = std::string_view(reinterpret_cast<const char*>(wide_.data()),
                           wide_.size() * sizeof(char16_t));
  return Outcome::kOk;
}

// Copies what fits after the previous piece and adds a terminator for character types. With
// "abcdef" and a 4-byte SQL_C_CHAR buffer, the first call writes "abc", reports length 6 and
// returns kTruncated; the second writes "def", reports 3 and returns kOk.
Outcome Pieces::Write(const Target& target) {
  const size_t remaining = data_.size() - offset_;
  // Room excludes the terminator. It is negative when there is no buffer or not even the
  // terminator fits, and 0 when only the terminator does.
  SQLLEN room = target.data == nullptr ? -1 : target.capacity - static_cast<SQLLEN>(terminator_);
  // An odd byte is given up so that a UTF-16 unit is never split between pieces: a room of 5 bytes
  // becomes 4.
  if (terminator_ == sizeof(SQLWCHAR) && room > 0) room -= room % 2;
  // "123.45" as SQL_C_CHAR needs room for "123": a 3-byte buffer has room for 2 and is refused
  // with the indicator untouched, while a 5-byte one gets "123." and kTruncated. A null buffer
  // skips this test, so the length can still be asked for.
  if (!piecewise_ && static_cast<SQLLEN>(mustFit_) > room && target.data != nullptr) {
    return Outcome::kOutOfRange;
  }
  if (target.lengthOrIndicator != nullptr) {
    *target.lengthOrIndicator = static_cast<SQLLEN>(remaining);
  }
  if (room < 0) {
    // No room even for the terminator: nothing is written and nothing consumed.
    return remaining > 0 || target.data != nullptr ? Outcome::kTruncated : Outcome::kOk;
  }
  // The indicator above holds what remained before this call, not the `n` bytes copied now.
  const size_t n = std::min(remaining, static_cast<size_t>(room));
  auto* out = static_cast<char*>(target.data);
  std::memcpy(out, data_.data() + offset_, n);
  std::memset(out + n, 0, terminator_);
  offset_ += n;
  // A number or time is finished after one write even if its fraction was cut, so the rest is
  // never handed out. An empty value is finished as soon as its terminator is written.
  done_ = offset_ == data_.size() || !piecewise_;
  return n < remaining ? Outcome::kTruncated : Outcome::kOk;
}

}  // namespace qob::odbc
