#include "driver/detail/columns.h"

#include <bit>
#include <string>
#include <type_traits>

#include "absl/time/civil_time.h"
#include "odbc.pb.h"

namespace qob {

namespace {

namespace wire = odbc::v1;

// Looked up once: the zone database is not consulted for every value.
const absl::TimeZone& LocalZone() {
  static const absl::TimeZone zone = absl::LocalTimeZone();
  return zone;
}

// Little-endian whatever the host (compilers make this one load); callers have checked
// that the bytes are there.
template <class Unsigned>
Unsigned ReadLE(std::string_view col) {
  Unsigned value = 0;
  for (size_t i = 0; i < sizeof(Unsigned); ++i) {
    value |= static_cast<Unsigned>(static_cast<unsigned char>(col[i])) << (8 * i);
  }
  return value;
}

// The signed reading sign-extends, the unsigned one zero-extends; UINT64 takes its 64
// bits as they are, which is what the unsigned-to-signed conversion does.
template <class Wire>
sql::Value Integer(std::string_view col) {
  if (col.size() < sizeof(Wire)) return sql::Null{};
  using Unsigned = std::make_unsigned_t<Wire>;
  return static_cast<int64_t>(static_cast<Wire>(ReadLE<Unsigned>(col)));
}

sql::Value UuidText(std::string_view col) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A UUID of any other length reads as the all-zero one.
  if (col.size() != 16) return std::string("00000000-0000-0000-0000-000000000000");
  std::string text(36, '-');
  size_t out = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++out;  // skip over a hyphen
    const auto byte = static_cast<unsigned char>(col[i]);
    text[out++] = kHex[byte >> 4];
    text[out++] = kHex[byte & 0x0f];
  }
  return text;
}

// Out-of-range fields carry over into the next larger unit (month 0 is December of the
// year before, day 0 the last day of the month before), as CivilSecond normalises.
sql::Value CivilUTC(int64_t year, int month, int day, int hour, int minute, int second) {
  return sql::Time{absl::FromCivil(absl::CivilSecond(year, month, day, hour, minute, second),
                                   absl::UTCTimeZone()),
                   absl::UTCTimeZone()};
}

}  // namespace

sql::Value convertColumnToValue(std::string_view col, int32_t datatype) {
  const auto byteAt = [col](size_t i) { return static_cast<unsigned char>(col[i]); };
  switch (datatype) {
    case wire::BYTEARRAY:
      return sql::Bytes{std::string(col)};
    case wire::STRING:
      return std::string(col);
    case wire::INT8:
      return Integer<int8_t>(col);
    case wire::UINT8:
      return Integer<uint8_t>(col);
    case wire::INT16:
      return Integer<int16_t>(col);
    case wire::UINT16:
      return Integer<uint16_t>(col);
    case wire::INT32:
      return Integer<int32_t>(col);
    case wire::UINT32:
      return Integer<uint32_t>(col);
    case wire::INT64:
      return Integer<int64_t>(col);
    case wire::UINT64:
      return Integer<uint64_t>(col);
    case wire::FLOAT32:
      if (col.size() < 4) return sql::Null{};
      return static_cast<double>(std::bit_cast<float>(ReadLE<uint32_t>(col)));
    case wire::FLOAT64:
      if (col.size() < 8) return sql::Null{};
      return std::bit_cast<double>(ReadLE<uint64_t>(col));
    case wire::BOOL:
      if (col.empty()) return sql::Null{};
      return byteAt(0) == 1;
    case wire::TIMESTAMP:
      // FromUnixNanos floors, so -1 is the last nanosecond of 1969.
      if (col.size() < 8) return sql::Null{};
      return sql::Time{absl::FromUnixNanos(static_cast<int64_t>(ReadLE<uint64_t>(col))),
                       LocalZone()};
    case wire::DATETIME:
      if (col.size() < 8) return sql::Null{};
      return sql::Time{absl::FromUnixSeconds(static_cast<int64_t>(ReadLE<uint64_t>(col))),
                       LocalZone()};
    case wire::DATE:
      if (col.size() < 4) return sql::Null{};
      return CivilUTC(ReadLE<uint16_t>(col), byteAt(2), byteAt(3), 0, 0, 0);
    case wire::TIME:
      // Year 0, month 0, day 0 comes to 30 November of year -1.
      if (col.size() < 3) return sql::Null{};
      return CivilUTC(0, 0, 0, byteAt(0), byteAt(1), byteAt(2));
    case wire::UUID:
      return UuidText(col);
    default:  // UNDEF, NULL and codes this driver does not know
      return sql::Null{};
  }
}

}  // namespace qob
