#pragma once
// Column values into the C types of an application's buffers, with the standard
// outcomes: truncation (01004, 01S07), values out of range (22003), text that is no value
// of the type (22018), conversions ODBC does not define (07006).

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

#include "odbc/types.h"
#include "sql/value.h"

namespace qob::odbc {

// Where one value goes.
struct Target {
  SQLSMALLINT cType = SQL_C_CHAR;  // a concrete type, never SQL_C_DEFAULT
  SQLPOINTER data = nullptr;       // null: only the length is asked for
  SQLLEN capacity = 0;             // bytes, for text and bytes
  SQLLEN* lengthOrIndicator = nullptr;
};

enum class Outcome {
  kOk,
  kTruncated,          // 01004: text or bytes cut to fit
  kFractionTruncated,  // 01S07: a fraction or a time of day dropped
  kNoIndicator,        // 22002: NULL, and nowhere to say so
  kOutOfRange,         // 22003
  kDatetimeOverflow,   // 22008
  kInvalidText,        // 22018
  kUnsupported,        // 07006
};

struct OutcomeText {
  std::string_view sqlstate;
  std::string_view message;
  bool error;
};
OutcomeText Describe(Outcome outcome);

// Whether `cType` is one this driver converts to (after SQL_C_DEFAULT is resolved).
bool IsSupportedCType(SQLSMALLINT cType);
// Text, wide text and bytes: the types whose values SQLGetData can hand out in pieces.
bool IsVariableLength(SQLSMALLINT cType);
// The size of one element of a C type in a column-wise array: the buffer length for text
// and bytes, the type's own size otherwise.
size_t ElementSize(SQLSMALLINT cType, SQLLEN bufferLength);

// One value on its way into a variable-length buffer, kept between the pieces that
// SQLGetData reads. The representation lives either in the row's value itself (text and
// bytes read as they are) or in storage of its own that is reused from value to value.
class Pieces {
 public:
  // Prepares `value` of a column of `type` for `cType` (IsVariableLength). NULL is the
  // caller's business.
  Outcome Start(const sql::Value& value, const TypeInfo& type, SQLSMALLINT cType);
  // Writes the next piece: what fits, NUL-terminated for text. The length written back is
  // what was left before this piece. Truncation of text and bytes is 01004 and the rest
  // comes with the next call; a number or a time that does not fit is cut only where the
  // standard allows (fraction digits) and has no further pieces.
  Outcome Write(const Target& target);
  // Whether everything has been handed out.
  bool Done() const { return done_; }

 private:
  std::string_view data_;
  std::string owned_;
  std::u16string wide_;
  size_t offset_ = 0;
  size_t terminator_ = 0;  // bytes of NUL after text
  size_t mustFit_ = 0;     // bytes that may not be cut (the whole digits of a number)
  bool piecewise_ = false;
  bool done_ = false;
};

// Converts `value` into a fixed-size C type (integers, floating point, bit, date, time,
// timestamp, GUID), or NULL into the indicator.
Outcome ConvertFixed(const sql::Value& value, const TypeInfo& type, const Target& target);

// Writes NULL: SQL_NULL_DATA into the indicator, or 22002 without one.
Outcome WriteNull(const Target& target);

}  // namespace qob::odbc
