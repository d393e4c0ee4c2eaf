#pragma once
// The QOB column types as ODBC sees them: for each database type name the driver
// reports, the SQL type, the C type an application gets by default, the column size,
// decimal digits and display size.

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qob::odbc {

struct TypeInfo {
  std::string_view name;  // the database type name: "INT64", "STRING"
  SQLSMALLINT sqlType;    // concise: SQL_BIGINT, SQL_TYPE_TIMESTAMP
  SQLSMALLINT cType;      // default C type
  SQLULEN columnSize;     // digits, characters or bytes
  SQLSMALLINT decimalDigits;
  SQLLEN displaySize;
  SQLSMALLINT radix;  // 10 for numbers, 0 otherwise
  bool isUnsigned;
  std::string_view literalPrefix;
  std::string_view literalSuffix;
  std::string_view createParams;
  bool caseSensitive;
};

// The type of a column whose driver reports `databaseTypeName` and, for text and bytes,
// maybe a length: a sized type (SQL_WVARCHAR(n)) with one, a long type without. Names the
// driver does not know (UNDEF) read as long text.
const TypeInfo& TypeNamed(std::string_view databaseTypeName, std::optional<int64_t> length);

// Every type, ordered by SQL type as SQLGetTypeInfo lists them.
std::span<const TypeInfo> AllTypes();

// What text and bytes without a declared length report as their column size, unless the
// data source says otherwise (LongColumnSize).
constexpr SQLULEN kDefaultLongSize = 65535;

// The column size of one column: the type's, the reported length of text and bytes, or
// `longSize` for text and bytes without one.
SQLULEN ColumnSize(const TypeInfo& type, std::optional<int64_t> length,
                   SQLULEN longSize = kDefaultLongSize);
// Bytes that hold a value of the column in its default C type.
SQLLEN OctetLength(const TypeInfo& type, SQLULEN columnSize);
SQLLEN DisplaySize(const TypeInfo& type, SQLULEN columnSize);

bool IsDatetime(SQLSMALLINT sqlType);
// The type code an application of ODBC version `odbcVersion` knows: ODBC 2 has its own
// codes for dates and times (SQL_DATE 9, SQL_TIME 10, SQL_TIMESTAMP 11).
SQLSMALLINT TypeForVersion(SQLSMALLINT sqlType, SQLINTEGER odbcVersion);
// The current code of a type given in either version's code.
SQLSMALLINT CurrentType(SQLSMALLINT sqlType);
// SQL_DESC_TYPE: SQL_DATETIME for the date and time types, the concise type otherwise.
SQLSMALLINT VerboseType(SQLSMALLINT sqlType);
// SQL_DESC_DATETIME_INTERVAL_CODE: SQL_CODE_DATE, _TIME or _TIMESTAMP; 0 otherwise.
SQLSMALLINT DatetimeSubcode(SQLSMALLINT sqlType);
// The default C type of an SQL type (for SQL_C_DEFAULT parameters).
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType);

}  // namespace qob::odbc
