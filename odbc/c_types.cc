/*
 * Maps the C type code an application gives for a buffer to a row of one constant table, which
 * says what an element holds, how big it is and whether it is signed.
 */
#include "odbc/c_types.h"

#include <algorithm>
#include <iterator>

namespace qob::odbc {
namespace {

// The lookup compares codes exactly, so the older and newer codes for one thing each need a row:
// SQL_C_DATE and SQL_C_TYPE_DATE lead to the same kind and size. The integer codes that name no
// sign, such as SQL_C_LONG, are listed as signed.
constexpr CType kCTypes[] = {
    {SQL_C_CHAR, CKind::kText, 0, false},
    {SQL_C_WCHAR, CKind::kWideText, 0, false},
    {SQL_C_BINARY, CKind::kBytes, 0, false},
    {SQL_C_STINYINT, CKind::kInteger, 1, true},
    {SQL_C_TINYINT, CKind::kInteger, 1, true},
    {SQL_C_UTINYINT, CKind::kInteger, 1, false},
    {SQL_C_SSHORT, CKind::kInteger, 2, true},
    {SQL_C_SHORT, CKind::kInteger, 2, true},
    {SQL_C_USHORT, CKind::kInteger, 2, false},
    {SQL_C_SLONG, CKind::kInteger, 4, true},
    {SQL_C_LONG, CKind::kInteger, 4, true},
    {SQL_C_ULONG, CKind::kInteger, 4, false},
    {SQL_C_SBIGINT, CKind::kInteger, 8, true},
    {SQL_C_UBIGINT, CKind::kInteger, 8, false},
    {SQL_C_BIT, CKind::kBit, 1, false},
    {SQL_C_FLOAT, CKind::kFloating, sizeof(float), true},
    {SQL_C_DOUBLE, CKind::kFloating, sizeof(double), true},
    {SQL_C_TYPE_DATE, CKind::kDate, sizeof(SQL_DATE_STRUCT), false},
    {SQL_C_DATE, CKind::kDate, sizeof(SQL_DATE_STRUCT), false},
    {SQL_C_TYPE_TIME, CKind::kTime, sizeof(SQL_TIME_STRUCT), false},
    {SQL_C_TIME, CKind::kTime, sizeof(SQL_TIME_STRUCT), false},
    {SQL_C_TYPE_TIMESTAMP, CKind::kTimestamp, sizeof(SQL_TIMESTAMP_STRUCT), false},
    {SQL_C_TIMESTAMP, CKind::kTimestamp, sizeof(SQL_TIMESTAMP_STRUCT), false},
    {SQL_C_GUID, CKind::kGuid, sizeof(SQLGUID), false},
    {SQL_C_NUMERIC, CKind::kNumeric, sizeof(SQL_NUMERIC_STRUCT), true},
};

}  // namespace

const CType* CTypeOf(SQLSMALLINT id) {
  const CType* found = std::find_if(std::begin(kCTypes), std::end(kCTypes),
                                    [id](const CType& t) { return t.id == id; });
  // The pointer leads into the constant table, so it stays valid for the whole run and the caller
  // must not free it. Callers have to test for null before reading the size.
  return found == std::end(kCTypes) ? nullptr : found;
}

}  // namespace qob::odbc
