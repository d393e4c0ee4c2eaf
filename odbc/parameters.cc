/*
 * Turns the values an application keeps in its own buffers into the arguments a statement is
 * completed with. Bind checks a binding and stores it under its number; the buffers are read when
 * a row is executed, so they must still be valid then. Locate works out the addresses for a row,
 * and Decode converts what lies there by C type into an argument or a failure with its SQLSTATE.
 * Values sent in pieces are gathered by Put into a LateValue, and Read passes them through the
 * same Decode.
 */
#include "odbc/parameters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "odbc/buffer_layout.h"
#include "odbc/convert.h"
#include "odbc/text.h"
#include "odbc/types.h"
#include "platform/utf8.h"

namespace qob::odbc {
namespace {

using Decoded = std::variant<sql::Arg, ParamFailure>;

ParamFailure Failure(std::string_view sqlstate, std::string message) {
  return ParamFailure{sqlstate, std::move(message)};
}

// There are two encodings: SQL_DATA_AT_EXEC itself (-2), and the length macro, which stores -100
// minus the length, so that 20 bytes arrive as -120. SQL_NULL_DATA (-1) and SQL_NTS (-3) lie above
// -100 and are not mistaken for it.
bool IsDataAtExecution(SQLLEN indicator) {
  return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The stored binding keeps SQL_C_DEFAULT, so whoever sizes, checks or decodes a buffer has to
// resolve the type here first.
SQLSMALLINT ConcreteCType(const ParamBinding& binding) {
  return binding.cType == SQL_C_DEFAULT ? DefaultCType(binding.sqlType) : binding.cType;
}

template <class T>
T Read(const void* data) {
  // Copied rather than dereferenced, because a buffer with a row-wise layout or an offset need not
  // be aligned for T.
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

// An indicator of 0 or more is a byte count and wins. A negative one means terminated text: the
// search stops at bufferLength when that is positive, and otherwise needs a terminator to be
// there.
size_t NarrowLength(const char* data, SQLLEN indicator, SQLLEN bufferLength) {
  if (indicator >= 0) return static_cast<size_t>(indicator);
  return bufferLength > 0 ? strnlen(data, static_cast<size_t>(bufferLength)) : std::strlen(data);
}

// Lengths are in bytes, not characters: with two-byte units an indicator of 7 gives 3 units and
// drops the odd byte. The copy into char16_t relies on SQLWCHAR being two bytes wide.
std::string WideText(const void* data, SQLLEN indicator, SQLLEN bufferLength) {
  size_t units = 0;
  if (indicator >= 0) {
    units = static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
  } else {
    const size_t most =
        bufferLength > 0 ? static_cast<size_t>(bufferLength) / sizeof(SQLWCHAR) : SIZE_MAX;
    while (units < most &&
           Read<SQLWCHAR>(static_cast<const char*>(data) + units * sizeof(SQLWCHAR)) != 0) {
      ++units;
    }
  }
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), data, units * sizeof(SQLWCHAR));
  std::string out;
  AppendUtf8(out, text);
  return out;
}

// Dates and clock times go as text, which reads the same on the server whatever zone
// either side is in; a timestamp is an instant of the client's local clock, the zone in
// which the driver shows the server's timestamps, so that a value reads back unchanged.
Decoded DateText(const SQL_DATE_STRUCT& d) {
  // CivilDay normalises impossible dates instead of refusing them: 2023-02-30 becomes 2023-03-02.
  // A month or day that differs from the input therefore shows that the input was no real date.
  const absl::CivilDay day(d.year, d.month, d.day);
  if (d.year < 1 || d.year > 9999 || day.month() != d.month || day.day() != d.day) {
    return Failure("22008", "Datetime field overflow");
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, d.month, d.day);
  return sql::Arg(std::string(text));
}

Decoded ClockText(const SQL_TIME_STRUCT& t) {
  // The fields are unsigned, so upper bounds are enough. A leap second (60) is refused.
  if (t.hour > 23 || t.minute > 59 || t.second > 59) {
    return Failure("22008", "Datetime field overflow");
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  return sql::Arg(std::string(text));
}

Decoded LocalTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  // CivilSecond carries fields over as well, hour 24 becoming hour 0 of the next day, so each
  // field is compared with what was given. The fraction counts nanoseconds: 500000000 is half a
  // second.
  const absl::CivilSecond civil(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second);
  if (civil.month() != ts.month || civil.day() != ts.day || civil.hour() != ts.hour ||
      civil.minute() != ts.minute || civil.second() != ts.second || ts.fraction > 999999999) {
    return Failure("22008", "Datetime field overflow");
  }
  const absl::TimeZone local = absl::LocalTimeZone();
  // Where the clocks change, a repeated local time gives the earlier instant and a skipped one the
  // instant of the change.
  const absl::Time instant = absl::FromCivil(civil, local) + absl::Nanoseconds(ts.fraction);
  return sql::Arg(sql::Time{instant, local});
}

Decoded GuidText(const SQLGUID& guid) {
  char text[40];
  // The first two bytes of Data4 form the fourth group and the other six the last: 36 characters
  // and a terminator, which fit the buffer.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return sql::Arg(std::string(text));
}

// The decimal text of an SQL_NUMERIC_STRUCT: a 128-bit little-endian magnitude, a sign
// and a scale (digits after the point; negative scales mean trailing zeros).
Decoded NumericText(const SQL_NUMERIC_STRUCT& n) {
  // A copy, since the division below uses the magnitude up.
  unsigned char magnitude[SQL_MAX_NUMERIC_LEN];
  std::memcpy(magnitude, n.val, sizeof magnitude);
  std::string digits;
  // Each pass divides the whole number by ten, highest byte first, and its remainder is the next
  // digit from the right. The bytes 39 30 (hexadecimal, 12345) give 5, 4, 3, 2, 1. The test comes
  // after the digit is added, so zero still gives "0".
  for (;;) {
    bool zero = true;
    unsigned remainder = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) {
      // The remainder is at most 9, so this is at most 2559 and the quotient fits a byte.
      const unsigned current = remainder << 8 | magnitude[i];
      magnitude[i] = static_cast<unsigned char>(current / 10);
      remainder = current % 10;
      zero = zero && magnitude[i] == 0;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    if (zero) break;
  }
  const int scale = n.scale;  // NOLINT(bugprone-signed-char-misuse): a number, not a character
  // "12" with scale -2 becomes "1200".
  if (scale < 0) digits.append(static_cast<size_t>(-scale), '0');
  if (scale > 0) {
    const auto places = static_cast<size_t>(scale);
    // Pads so that a digit is left before the point: "5" with scale 3 becomes "0005" and then
    // "0.005".
    if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, 1, '.');
  }
  // A sign of 0 means negative. The minus goes in last, so that it is not counted as a digit when
  // the point is placed.
  if (n.sign == 0) digits.insert(0, 1, '-');
  return sql::Arg(std::move(digits));
}

Decoded Integer(SQLSMALLINT cType, const void* data) {
  switch (cType) {
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      return sql::Arg(Read<int8_t>(data));
    case SQL_C_UTINYINT:
      return sql::Arg(Read<uint8_t>(data));
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      return sql::Arg(Read<int16_t>(data));
    case SQL_C_USHORT:
      return sql::Arg(Read<uint16_t>(data));
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return sql::Arg(Read<int32_t>(data));
    case SQL_C_ULONG:
      return sql::Arg(Read<uint32_t>(data));
    case SQL_C_SBIGINT:
      return sql::Arg(Read<int64_t>(data));
    // Reads eight bytes, so a C type that Bind accepts and that has no case here or in Decode must
    // be an eight-byte integer.
    default:
      return sql::Arg(Read<uint64_t>(data));
  }
}

// One value in the application's representation as an argument of the driver.
Decoded Decode(SQLSMALLINT cType, const void* data, SQLLEN indicator, SQLLEN bufferLength) {
  // Tested before the pointer, because a null value needs no buffer.
  if (indicator == SQL_NULL_DATA) return sql::Arg();
  if (data == nullptr) {
    // No buffer and a length of 0 is an empty value, which needs no buffer to hold it.
    if (indicator == 0 && cType == SQL_C_BINARY) return sql::Arg(sql::Bytes{});
    if (indicator == 0 && IsVariableLength(cType)) return sql::Arg(std::string());
    return Failure("HY009", "Invalid use of null pointer");
  }
  const auto* bytes = static_cast<const char*>(data);
  switch (cType) {
    case SQL_C_CHAR: {
      std::string text(bytes, NarrowLength(bytes, indicator, bufferLength));
      // Applications that take every parameter for text (the type SQLDescribeParam gives)
      // bind bytes as characters too; what is not UTF-8 text goes as the bytes it is.
      if (!platform::IsUtf8(text)) return sql::Arg(sql::Bytes{std::move(text)});
      return sql::Arg(std::move(text));
    }
    case SQL_C_WCHAR:
      return sql::Arg(WideText(data, indicator, bufferLength));
    case SQL_C_BINARY: {
      // Bytes have no terminator to search for, so without a length the whole buffer is the value.
      const SQLLEN length = indicator >= 0 ? indicator : bufferLength;
      return sql::Arg(
          sql::Bytes{std::string(bytes, static_cast<size_t>(std::max<SQLLEN>(length, 0)))});
    }
    case SQL_C_BIT:
      return sql::Arg(Read<unsigned char>(data) != 0);
    case SQL_C_FLOAT:
      return sql::Arg(static_cast<double>(Read<float>(data)));
    case SQL_C_DOUBLE:
      return sql::Arg(Read<double>(data));
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
      return DateText(Read<SQL_DATE_STRUCT>(data));
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME:
      return ClockText(Read<SQL_TIME_STRUCT>(data));
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP:
      return LocalTimestamp(Read<SQL_TIMESTAMP_STRUCT>(data));
    case SQL_C_GUID:
      return GuidText(Read<SQLGUID>(data));
    case SQL_C_NUMERIC:
      return NumericText(Read<SQL_NUMERIC_STRUCT>(data));
    default:
      return Integer(cType, data);
  }
}

// Addresses in the application's memory for one row; nothing is owned here. Either may be null,
// which is tested before it is read through.
struct Located {
  const void* data;
  const SQLLEN* indicator;
};

Located Locate(const ParamBinding& binding, size_t row, const ParamLayout& layout) {
  // The step between values depends on the concrete C type, while the lengths are an array of
  // SQLLEN whatever the type, so each gets its own element size.
  const size_t size = ElementSize(ConcreteCType(binding), binding.bufferLength);
  return {ElementAt(static_cast<const char*>(binding.value), row, layout.bindType, size,
                    layout.bindOffset),
          ElementAt(static_cast<const SQLLEN*>(binding.lengthOrIndicator), row, layout.bindType,
                    sizeof(SQLLEN), layout.bindOffset)};
}

}  // namespace

std::optional<ParamFailure> Parameters::Bind(SQLUSMALLINT number, SQLSMALLINT ioType,
                                             ParamBinding binding) {
  if (number == 0) return Failure("07009", "Invalid descriptor index");
  if (ioType != SQL_PARAM_INPUT) {
    return Failure("HYC00", "Only input parameters are supported");
  }
  const SQLSMALLINT cType = ConcreteCType(binding);
  // SQL_C_NUMERIC is let through by name, as Decode has a case for it.
  if (!IsSupportedCType(cType) && cType != SQL_C_NUMERIC) {
    return Failure("HYC00", "Parameters of C type " + std::to_string(cType) + " are not supported");
  }
  // One of the two pointers is enough: an indicator alone can announce a null or an empty value.
  if (binding.value == nullptr && binding.lengthOrIndicator == nullptr) {
    return Failure("HY009", "Invalid use of null pointer");
  }
  // Replaces an earlier binding of this number; a refused call leaves the earlier one in place.
  bindings_[number] = binding;
  return std::nullopt;
}

// The indicators are read anew at each call, so the application may change them between
// executions. The map is ordered, so the numbers come out ascending, which is the order ParamData
// asks in.
std::vector<SQLUSMALLINT> Parameters::DataAtExecution(size_t row, const ParamLayout& layout) const {
  std::vector<SQLUSMALLINT> numbers;
  for (const auto& [number, binding] : bindings_) {
    const SQLLEN* indicator = Locate(binding, row, layout).indicator;
    if (indicator != nullptr && IsDataAtExecution(*indicator)) numbers.push_back(number);
  }
  return numbers;
}

SQLPOINTER Parameters::Token(SQLUSMALLINT number, size_t row, const ParamLayout& layout) const {
  auto it = bindings_.find(number);
  if (it == bindings_.end()) return nullptr;
  // For data at execution the bound pointer is the application's own mark and may point to nothing
  // readable, so it is handed back without being read.
  return const_cast<void*>(Locate(it->second, row, layout).data);
}

std::optional<ParamFailure> Parameters::Put(SQLUSMALLINT number, LateValue& into, SQLPOINTER data,
                                            SQLLEN length) const {
  auto it = bindings_.find(number);
  if (it == bindings_.end()) return Failure("HY010", "Function sequence error");
  const SQLSMALLINT cType = ConcreteCType(it->second);
  if (length == SQL_NULL_DATA) {
    // Bytes sent before or after no longer count, since Read passes the null indicator whenever
    // this flag is set.
    into.null = true;
    return std::nullopt;
  }
  if (data == nullptr && length != 0) return Failure("HY009", "Invalid use of null pointer");
  // A value of fixed size must come whole in one call; its size follows from the C type and not
  // from `length`.
  if (!IsVariableLength(cType)) {
    if (!into.bytes.empty()) {
      return Failure("HY019", "Non-character and non-binary data sent in pieces");
    }
    into.bytes.assign(static_cast<const char*>(data), ElementSize(cType, 0));
    return std::nullopt;
  }
  // Counted in bytes and without the terminator, so that pieces join cleanly: "ab" and "cd" make
  // "abcd". Binary data has no terminator, so SQL_NTS is refused for it.
  size_t bytes = 0;
  if (length >= 0) {
    bytes = static_cast<size_t>(length);
  } else if (length == SQL_NTS && cType == SQL_C_CHAR) {
    bytes = std::strlen(static_cast<const char*>(data));
  } else if (length == SQL_NTS && cType == SQL_C_WCHAR) {
    const auto* units = static_cast<const SQLWCHAR*>(data);
    while (units[bytes / sizeof(SQLWCHAR)] != 0) bytes += sizeof(SQLWCHAR);
  } else {
    return Failure("HY090", "Invalid string or buffer length");
  }
  into.bytes.append(static_cast<const char*>(data), bytes);
  return std::nullopt;
}

// Parameters are numbered from 1 without gaps, and a binding above `count` is ignored. The first
// failure ends the row, so no partial list is given out.
std::variant<std::vector<sql::Arg>, ParamFailure> Parameters::Read(
    size_t count, size_t row, const ParamLayout& layout,
    const std::map<SQLUSMALLINT, LateValue>& late) const {
  std::vector<sql::Arg> args;
  args.reserve(count);
  for (size_t i = 1; i <= count; ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i);
    auto it = bindings_.find(number);
    if (it == bindings_.end()) {
      return Failure("07002", "COUNT field incorrect: parameter " + std::to_string(i) + " of " +
                                  std::to_string(count) + " is not bound");
    }
    const SQLSMALLINT cType = ConcreteCType(it->second);
    Decoded decoded;
    if (auto sent = late.find(number); sent != late.end()) {
      const LateValue& value = sent->second;
      // Put has left the terminators out, so the exact size goes along as the length and Decode
      // does not search for an end.
      decoded = Decode(cType, value.bytes.data(),
                       value.null ? SQL_NULL_DATA : static_cast<SQLLEN>(value.bytes.size()),
                       static_cast<SQLLEN>(value.bytes.size()));
    } else {
      const Located at = Locate(it->second, row, layout);
      // Without an indicator, text is taken as terminated and binary data as filling its buffer;
      // types of fixed size do not look at the length.
      decoded = Decode(cType, at.data, at.indicator != nullptr ? *at.indicator : SQL_NTS,
                       it->second.bufferLength);
    }
    if (auto* failure = std::get_if<ParamFailure>(&decoded)) return std::move(*failure);
    args.push_back(std::move(std::get<sql::Arg>(decoded)));
  }
  return args;
}

}  // namespace qob::odbc
