/*
 * Everything known about a column type comes from one constant table, kTypes. TypeNamed picks a
 * row by database type name and length; ColumnSize works out the column's size from that row, and
 * its result is what OctetLength and DisplaySize expect as `columnSize`. The remaining functions
 * translate bare SQL type codes between ODBC versions, between concise and verbose form, and to C
 * types. No function changes any state, and the rows handed out by reference live as long as the
 * program.
 */
#include "odbc/types.h"

#include <algorithm>
#include <array>
#include <utility>

#include "odbc/c_types.h"

namespace qob::odbc {
namespace {

// Long types: the most a value can hold, in characters (UTF-16 units) or bytes.
constexpr SQLULEN kLongText = 1073741823;
// Also the cap for octet lengths and display sizes, so that they stay positive where SQLLEN has 32
// bits.
constexpr SQLULEN kLongBytes = 2147483647;
// The largest length SQLGetTypeInfo offers for the sized types; longer values are long
// text and long bytes.
constexpr SQLULEN kSizedMax = 65535;

// Ordered by SQL type, then by how closely the type matches it. Unsigned types take the
// next wider SQL type, which holds all their values: applications that read integers as
// signed, whatever SQL_DESC_UNSIGNED says, still get them right. UINT64 has no wider
// integer and stays SQL_BIGINT, marked unsigned.
constexpr std::array<TypeInfo, 20> kTypes = {{
    {"UUID", SQL_GUID, SQL_C_GUID, 36, 0, 36, 0, false, "'", "'", "", false},
    {"STRING", SQL_WLONGVARCHAR, SQL_C_WCHAR, kLongText, 0, kLongText, 0, false, "'", "'", "",
     true},
    {"STRING", SQL_WVARCHAR, SQL_C_WCHAR, kSizedMax, 0, kSizedMax, 0, false, "'", "'", "max length",
     true},
    {"BOOL", SQL_BIT, SQL_C_BIT, 1, 0, 1, 0, false, "", "", "", false},
    {"INT8", SQL_TINYINT, SQL_C_STINYINT, 3, 0, 4, 10, false, "", "", "", false},
    {"INT64", SQL_BIGINT, SQL_C_SBIGINT, 19, 0, 20, 10, false, "", "", "", false},
    {"UINT32", SQL_BIGINT, SQL_C_SBIGINT, 10, 0, 10, 10, true, "", "", "", false},
    {"UINT64", SQL_BIGINT, SQL_C_UBIGINT, 20, 0, 20, 10, true, "", "", "", false},
    {"BYTEARRAY", SQL_LONGVARBINARY, SQL_C_BINARY, kLongBytes, 0, kLongBytes, 0, false, "", "", "",
     false},
    {"BYTEARRAY", SQL_VARBINARY, SQL_C_BINARY, kSizedMax, 0, 2 * kSizedMax, 0, false, "", "",
     "max length", false},
    {"INT32", SQL_INTEGER, SQL_C_SLONG, 10, 0, 11, 10, false, "", "", "", false},
    {"UINT16", SQL_INTEGER, SQL_C_SLONG, 5, 0, 5, 10, true, "", "", "", false},
    {"INT16", SQL_SMALLINT, SQL_C_SSHORT, 5, 0, 6, 10, false, "", "", "", false},
    {"UINT8", SQL_SMALLINT, SQL_C_SSHORT, 3, 0, 3, 10, true, "", "", "", false},
    {"FLOAT32", SQL_REAL, SQL_C_FLOAT, 7, 0, 14, 10, false, "", "", "", false},
    {"FLOAT64", SQL_DOUBLE, SQL_C_DOUBLE, 15, 0, 24, 10, false, "", "", "", false},
    {"DATE", SQL_TYPE_DATE, SQL_C_TYPE_DATE, 10, 0, 10, 0, false, "'", "'", "", false},
    {"TIME", SQL_TYPE_TIME, SQL_C_TYPE_TIME, 8, 0, 8, 0, false, "'", "'", "", false},
    {"TIMESTAMP", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 29, 9, 29, 0, false, "'", "'", "",
     false},
    {"DATETIME", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 19, 0, 19, 0, false, "'", "'", "",
     false},
}};

const TypeInfo& Find(std::string_view name, SQLSMALLINT sqlType) {
  for (const TypeInfo& type : kTypes) {
    if (type.name == name && type.sqlType == sqlType) return type;
  }
  // The row of long STRING, found by position: whoever reorders the table or inserts a row before
  // it must change this index.
  return kTypes[1];
}

bool IsSized(const TypeInfo& type) {
  return type.sqlType == SQL_WVARCHAR || type.sqlType == SQL_VARBINARY;
}

bool IsLong(const TypeInfo& type) {
  return type.sqlType == SQL_WLONGVARCHAR || type.sqlType == SQL_LONGVARBINARY;
}

}  // namespace

// A length of zero or less counts as none: STRING with 40 gives the SQL_WVARCHAR row, STRING with
// 0 the SQL_WLONGVARCHAR one. For other names the length plays no part.
const TypeInfo& TypeNamed(std::string_view name, std::optional<int64_t> length) {
  const bool sized = length && *length > 0;
  if (name == "STRING") return Find(name, sized ? SQL_WVARCHAR : SQL_WLONGVARCHAR);
  if (name == "BYTEARRAY") return Find(name, sized ? SQL_VARBINARY : SQL_LONGVARBINARY);
  // Apart from STRING and BYTEARRAY, each name has a single row, so the first match is the right
  // one.
  for (const TypeInfo& type : kTypes) {
    if (type.name == name) return type;
  }
  return Find("STRING", SQL_WLONGVARCHAR);
}

std::span<const TypeInfo> AllTypes() { return kTypes; }

// A reported length wins even above the row's own size: 100000 for a sized STRING gives 100000,
// not 65535. A sized row without a length falls through to its 65535.
SQLULEN ColumnSize(const TypeInfo& type, std::optional<int64_t> length, SQLULEN longSize) {
  if (IsSized(type) && length && *length > 0) return static_cast<SQLULEN>(*length);
  // Applications size their buffers by this; the type's own limit would ask them for
  // gigabytes per value.
  if (IsLong(type)) return std::min(longSize, type.columnSize);
  return type.columnSize;
}

SQLLEN OctetLength(const TypeInfo& type, SQLULEN columnSize) {
  if (type.cType == SQL_C_WCHAR) {
    // Two bytes for each UTF-16 unit, without the terminator: size 40 gives 80, and the longest
    // text, 1073741823, gives 2147483646, just under the cap.
    return static_cast<SQLLEN>(std::min<SQLULEN>(columnSize * sizeof(SQLWCHAR), kLongBytes));
  }
  const CType* cType = CTypeOf(type.cType);
  // A C type of fixed size answers with that size, whatever the column size. Where there is none,
  // the column size already counts bytes.
  return cType != nullptr && cType->size != 0 ? static_cast<SQLLEN>(cType->size)
                                              : static_cast<SQLLEN>(columnSize);
}

SQLLEN DisplaySize(const TypeInfo& type, SQLULEN columnSize) {
  if (!IsSized(type) && !IsLong(type)) return type.displaySize;
  // Bytes show as two hexadecimal digits each.
  const SQLULEN shown = type.cType == SQL_C_BINARY ? 2 * columnSize : columnSize;
  // 65535 bytes show as 131070 digits. The longest byte value would need 4294967294, which a
  // 32-bit SQLLEN can't hold, so it is cut to 2147483647.
  return static_cast<SQLLEN>(std::min<SQLULEN>(shown, kLongBytes));
}

bool IsDatetime(SQLSMALLINT sqlType) {
  return sqlType == SQL_TYPE_DATE || sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP;
}

// The date and time types' codes: ODBC 3's and ODBC 2's.
constexpr std::pair<SQLSMALLINT, SQLSMALLINT> kDatetimeCodes[] = {
    {SQL_TYPE_DATE, SQL_DATE}, {SQL_TYPE_TIME, SQL_TIME}, {SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP}};

// Only SQL_OV_ODBC2 gets the old codes, so SQL_TYPE_DATE becomes SQL_DATE there; any other version
// value leaves the code as it is.
SQLSMALLINT TypeForVersion(SQLSMALLINT sqlType, SQLINTEGER odbcVersion) {
  if (odbcVersion != SQL_OV_ODBC2) return sqlType;
  for (auto [current, old] : kDatetimeCodes) {
    if (sqlType == current) return old;
  }
  return sqlType;
}

// Takes concise codes only. SQL_DATE and the verbose SQL_DATETIME are both 9, so a verbose code
// would come back as SQL_TYPE_DATE.
SQLSMALLINT CurrentType(SQLSMALLINT sqlType) {
  for (auto [current, old] : kDatetimeCodes) {
    if (sqlType == old) return current;
  }
  return sqlType;
}

// Knows the current codes only: SQL_TIME, 10, would come back as 10. Codes that may be ODBC 2's go
// through CurrentType first, here and for DatetimeSubcode, which gives 0 for them.
SQLSMALLINT VerboseType(SQLSMALLINT sqlType) {
  return IsDatetime(sqlType) ? SQLSMALLINT{SQL_DATETIME} : sqlType;
}

SQLSMALLINT DatetimeSubcode(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_TYPE_DATE:
      return SQL_CODE_DATE;
    case SQL_TYPE_TIME:
      return SQL_CODE_TIME;
    case SQL_TYPE_TIMESTAMP:
      return SQL_CODE_TIMESTAMP;
    default:
      return 0;
  }
}

// Sees only the SQL type, not the sign: SQL_BIGINT gives SQL_C_SBIGINT, although the UINT64 row
// names SQL_C_UBIGINT. For a column, the row's cType is the one to use.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    // Exact numbers travel as text, which keeps every digit where a double would round.
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return SQL_C_CHAR;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return SQL_C_WCHAR;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TINYINT:
      return SQL_C_STINYINT;
    case SQL_SMALLINT:
      return SQL_C_SSHORT;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    case SQL_TYPE_DATE:
    // The old date and time codes have their own cases, so callers needn't run CurrentType first.
    case SQL_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_GUID:
      return SQL_C_GUID;
    default:
      return SQL_C_CHAR;
  }
}

}  // namespace qob::odbc
