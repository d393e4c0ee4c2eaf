/*
 * Turns a column's declaration into a type code, and a stored value into the bytes sent under a
 * code. EncodeValue tries the declared code through EncodeInto and EncodeAs, and falls back to the
 * storage class when they refuse. The encoders refuse with an empty optional, and EncodeInto
 * writes to the output only on success, so a refusal leaves the buffer as it was. Two rows of one
 * column can therefore carry different codes, and a caller has to go by the returned code, not the
 * declared one.
 */
#include "server/value_mapping.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "absl/time/time.h"
#include "server/time_text.h"

namespace qob::server {
namespace {

using odbc::v1::datatype;
using Storage = StoredValue::Storage;

struct TypeName {
  std::string_view name;
  datatype type;
};

// Names are in upper case and without a size, the form to which ReadDeclaration reduces a
// declaration before it compares. INT and INTEGER map to the 64-bit code, so that no SQLite
// integer is out of range for them.
constexpr TypeName kDeclaredTypes[] = {
    {"BOOL", odbc::v1::BOOL},           {"BOOLEAN", odbc::v1::BOOL},
    {"INT8", odbc::v1::INT8},           {"TINYINT", odbc::v1::INT8},
    {"UINT8", odbc::v1::UINT8},         {"INT16", odbc::v1::INT16},
    {"SMALLINT", odbc::v1::INT16},      {"UINT16", odbc::v1::UINT16},
    {"INT32", odbc::v1::INT32},         {"UINT32", odbc::v1::UINT32},
    {"INT64", odbc::v1::INT64},         {"INTEGER", odbc::v1::INT64},
    {"INT", odbc::v1::INT64},           {"BIGINT", odbc::v1::INT64},
    {"UINT64", odbc::v1::UINT64},       {"FLOAT32", odbc::v1::FLOAT32},
    {"FLOAT64", odbc::v1::FLOAT64},     {"REAL", odbc::v1::FLOAT64},
    {"DOUBLE", odbc::v1::FLOAT64},      {"DOUBLE PRECISION", odbc::v1::FLOAT64},
    {"FLOAT", odbc::v1::FLOAT64},       {"TEXT", odbc::v1::STRING},
    {"VARCHAR", odbc::v1::STRING},      {"CHAR", odbc::v1::STRING},
    {"STRING", odbc::v1::STRING},       {"BLOB", odbc::v1::BYTEARRAY},
    {"BYTEARRAY", odbc::v1::BYTEARRAY}, {"TIMESTAMP", odbc::v1::TIMESTAMP},
    {"DATETIME", odbc::v1::DATETIME},   {"DATE", odbc::v1::DATE},
    {"TIME", odbc::v1::TIME},           {"UUID", odbc::v1::UUID},
};

template <typename T>
std::string LittleEndian(T value) {
  // Signed callers cast first, which keeps the two's complement bits.
  static_assert(std::is_unsigned_v<T>);
  std::string bytes(sizeof(T), '\0');
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

struct IntegerCode {
  datatype type;
  int width;
  int64_t min, max;
};

// The UINT64 row stops at INT64_MAX because both the limits and the stored integer are int64_t;
// EncodeInteger takes larger values from reals.
constexpr IntegerCode kIntegerCodes[] = {
    {odbc::v1::INT8, 1, INT8_MIN, INT8_MAX},    {odbc::v1::UINT8, 1, 0, UINT8_MAX},
    {odbc::v1::INT16, 2, INT16_MIN, INT16_MAX}, {odbc::v1::UINT16, 2, 0, UINT16_MAX},
    {odbc::v1::INT32, 4, INT32_MIN, INT32_MAX}, {odbc::v1::UINT32, 4, 0, UINT32_MAX},
    {odbc::v1::INT64, 8, INT64_MIN, INT64_MAX}, {odbc::v1::UINT64, 8, 0, INT64_MAX},
};

// The low bytes come first, so cutting the string keeps the low end: -2 at width 2 gives FE FF.
// This loses nothing only because the caller has checked the range.
std::string LowBytes(uint64_t bits, int width) { return LittleEndian(bits).substr(0, width); }

std::optional<std::string> EncodeInteger(const IntegerCode& code, const StoredValue& value) {
  if (value.storage == Storage::kInteger) {
    // 300 in an INT8 column is refused here rather than cut down to 44, and EncodeValue then sends
    // it as INT64.
    if (value.integer < code.min || value.integer > code.max) return std::nullopt;
    return LowBytes(static_cast<uint64_t>(value.integer), code.width);
  }
  // SQLite keeps integers of 2^63 and above as reals; whole ones still fit UINT64.
  constexpr double kTwo63 = 9223372036854775808.0;
  // A real below 2^63 is refused even when whole, so 5.0 in an INTEGER column goes out as FLOAT64.
  // The upper bound keeps the cast defined, and NaN fails the comparisons.
  if (code.type == odbc::v1::UINT64 && value.storage == Storage::kReal && value.real >= kTwo63 &&
      value.real < 2 * kTwo63 && std::trunc(value.real) == value.real)
    return LittleEndian(static_cast<uint64_t>(value.real));
  return std::nullopt;
}

// Text gives nothing even if it spells a number: '1.5' stored as text in a REAL column is sent as
// STRING.
std::optional<double> AsNumber(const StoredValue& value) {
  if (value.storage == Storage::kInteger) return static_cast<double>(value.integer);
  if (value.storage == Storage::kReal) return value.real;
  return std::nullopt;
}

// The instant a time column holds: text, or an integer counting `integerUnit`s since
// the epoch.
std::optional<absl::Time> AsTime(const StoredValue& value, absl::Duration integerUnit) {
  if (value.storage == Storage::kInteger) return absl::UnixEpoch() + value.integer * integerUnit;
  if (value.storage != Storage::kText) return std::nullopt;
  auto stored = ParseStoredTime(value.bytes);
  if (!stored) return std::nullopt;
  return absl::FromCivil(stored->civil, absl::UTCTimeZone()) + absl::Nanoseconds(stored->nanos);
}

std::optional<std::string> EncodeTimestamp(const StoredValue& value) {
  // An integer already is the nanosecond count, so it is copied whole and needs no range check.
  if (value.storage == Storage::kInteger) return LittleEndian(static_cast<uint64_t>(value.integer));
  auto time = AsTime(value, absl::Nanoseconds(1));
  if (!time) return std::nullopt;
  // Nanoseconds since the epoch reach only about 292 years either side of 1970.
  absl::Duration sinceEpoch = *time - absl::UnixEpoch();
  // The conversion below would clamp a distant time to the nearest limit. Checking first refuses
  // it instead, so the text 0001-01-01 in a TIMESTAMP column is sent as STRING.
  if (sinceEpoch < absl::Nanoseconds(std::numeric_limits<int64_t>::min()) ||
      sinceEpoch > absl::Nanoseconds(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return LittleEndian(static_cast<uint64_t>(absl::ToInt64Nanoseconds(sinceEpoch)));
}

std::optional<std::string> EncodeDatetime(const StoredValue& value) {
  auto time = AsTime(value, absl::Seconds(1));
  if (!time) return std::nullopt;
  // Fractions are dropped toward the past: half a second before the epoch gives -1, not 0.
  return LittleEndian(static_cast<uint64_t>(absl::ToUnixSeconds(*time)));
}

std::optional<std::string> EncodeDate(const StoredValue& value) {
  auto time = AsTime(value, absl::Seconds(1));
  if (!time) return std::nullopt;
  absl::CivilDay day = absl::ToCivilDay(*time, absl::UTCTimeZone());
  // The year must fit two unsigned bytes, which a large integer count of seconds can exceed.
  // 2021-12-10 becomes E5 07 0C 0A.
  if (day.year() < 0 || day.year() > UINT16_MAX) return std::nullopt;
  std::string bytes = LittleEndian(static_cast<uint16_t>(day.year()));
  bytes += static_cast<char>(day.month());
  bytes += static_cast<char>(day.day());
  return bytes;
}

std::optional<std::string> EncodeTime(const StoredValue& value) {
  auto time = AsTime(value, absl::Seconds(1));
  if (!time) return std::nullopt;
  // Whole days fall away: the integer 90061 is one day and 3661 seconds, so it gives 1, 1, 1. A
  // date in the text is dropped likewise.
  absl::CivilSecond clock = absl::ToCivilSecond(*time, absl::UTCTimeZone());
  return std::string{static_cast<char>(clock.hour()), static_cast<char>(clock.minute()),
                     static_cast<char>(clock.second())};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // bytes above 0x7F are where char is signed.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either case) or 16 raw bytes.
std::optional<std::string> EncodeUuid(const StoredValue& value) {
  if (value.storage == Storage::kBlob) {
    if (value.bytes.size() != 16) return std::nullopt;
    return std::string(value.bytes);
  }
  if (value.storage != Storage::kText || value.bytes.size() != 36) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < 36;) {
    // The dashes sit between groups of even length, so reading digits in pairs never straddles a
    // dash, and i + 1 stays below 36.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (value.bytes[i++] != '-') return std::nullopt;
      continue;
    }
    int high = HexDigit(value.bytes[i]), low = HexDigit(value.bytes[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    char byte = static_cast<char>(high << 4 | low);
    bytes += byte;
    i += 2;
  }
  return bytes;
}

std::optional<std::string> EncodeAs(datatype type, const StoredValue& value) {
  // Integer codes are settled by the table, so the switch has no cases for them. STRING and
  // BYTEARRAY land in its default when EncodeInto could not pass the value through, for example a
  // number in a TEXT column.
  for (const IntegerCode& code : kIntegerCodes)
    if (code.type == type) return EncodeInteger(code, value);
  switch (type) {
    case odbc::v1::FLOAT32:
      if (auto number = AsNumber(value))
        return LittleEndian(std::bit_cast<uint32_t>(static_cast<float>(*number)));
      return std::nullopt;
    case odbc::v1::FLOAT64:
      if (auto number = AsNumber(value)) return LittleEndian(std::bit_cast<uint64_t>(*number));
      return std::nullopt;
    case odbc::v1::BOOL:
      if (value.storage != Storage::kInteger) return std::nullopt;
      return std::string(1, value.integer != 0 ? '\1' : '\0');
    case odbc::v1::TIMESTAMP:
      return EncodeTimestamp(value);
    case odbc::v1::DATETIME:
      return EncodeDatetime(value);
    case odbc::v1::DATE:
      return EncodeDate(value);
    case odbc::v1::TIME:
      return EncodeTime(value);
    case odbc::v1::UUID:
      return EncodeUuid(value);
    default:
      return std::nullopt;
  }
}

// Text and blobs are copied straight into `out`; the other codes are a few bytes, made
// without allocating.
bool EncodeInto(datatype type, const StoredValue& value, std::string& out) {
  // Text is accepted in a BYTEARRAY column, but a blob in a STRING column is not and goes out as
  // BYTEARRAY.
  const bool passedThrough = (type == odbc::v1::STRING && value.storage == Storage::kText) ||
                             (type == odbc::v1::BYTEARRAY &&
                              (value.storage == Storage::kBlob || value.storage == Storage::kText));
  if (passedThrough) {
    out.assign(value.bytes);
    return true;
  }
  auto encoded = EncodeAs(type, value);
  if (!encoded) return false;
  out.assign(*encoded);
  return true;
}

// Gives the code under which EncodeInto accepts any value of that storage class. The default
// serves blobs, since EncodeValue has already returned for NULL.
datatype StorageType(Storage storage) {
  switch (storage) {
    case Storage::kInteger:
      return odbc::v1::INT64;
    case Storage::kReal:
      return odbc::v1::FLOAT64;
    case Storage::kText:
      return odbc::v1::STRING;
    default:
      return odbc::v1::BYTEARRAY;
  }
}

}  // namespace

DeclaredColumn ReadDeclaration(const char* declaredType) {
  if (declaredType == nullptr) return {};
  std::string_view text(declaredType);
  DeclaredColumn column;
  // Everything from the parenthesis on is cut from the name. DECIMAL(10,2) gives size 10, as the
  // number ends at the comma, and the name DECIMAL, which is not in the table and leaves the type
  // UNDEF.
  if (size_t open = text.find('('); open != std::string_view::npos) {
    std::string_view inside = text.substr(open + 1);
    while (!inside.empty() && inside.front() == ' ') inside.remove_prefix(1);
    auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), column.size);
    if (error != std::errc() || column.size < 0) column.size = 0;
    text = text.substr(0, open);
  }
  std::string name;
  for (char c : text) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // For a name of blanks only, npos + 1 wraps to 0 and this empties it; the next erase then has
  // nothing to remove.
  name.erase(name.find_last_not_of(" \t") + 1);
  name.erase(0, name.find_first_not_of(" \t"));
  for (const TypeName& known : kDeclaredTypes)
    if (known.name == name) column.type = known.type;
  return column;
}

std::optional<datatype> EncodeValue(const StoredValue& value, datatype declared,
                                    std::string& bytes) {
  if (value.storage == Storage::kNull) return std::nullopt;
  // UNDEF skips the attempt, and a refused value falls through to its storage class.
  if (declared != odbc::v1::UNDEF && EncodeInto(declared, value, bytes)) return declared;
  // Every stored value can be sent as its storage class.
  const datatype fallback = StorageType(value.storage);
  EncodeInto(fallback, value, bytes);
  return fallback;
}

}  // namespace qob::server
