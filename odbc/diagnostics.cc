/*
 * Keeps a handle's diagnostic records and answers SQLGetDiagRec and SQLGetDiagField from them. Add
 * appends in the order of the calls; GetRec and GetField look a record up by a number that starts
 * at 1 and pass text answers through WriteText. Reading is const: a message cut short shows only
 * in the return code and adds no record, so the application can ask again with a larger buffer.
 */
#include "odbc/diagnostics.h"

#include <algorithm>
#include <climits>

namespace qob::odbc {
namespace {

// Put in front when a message is read, not when it is stored: GetRec and GetField both add it, and
// records() gives the bare text.
constexpr std::string_view kMessagePrefix = "[QOB] ";

// ODBC defined the classes HY and IM and, within the standard's classes, the subclasses
// that begin with S (01S02, 08S01, 42S02...); the rest come from the SQL standard.
bool ClassFromOdbc(std::string_view sqlstate) {
  return sqlstate.starts_with("HY") || sqlstate.starts_with("IM");
}

// 42S02 has its class from ISO 9075 but its subclass from ODBC, because the third character is S.
// HY000 is ODBC in both, 01004 in neither.
bool SubclassFromOdbc(std::string_view sqlstate) {
  return ClassFromOdbc(sqlstate) || (sqlstate.size() == 5 && sqlstate[2] == 'S');
}

SQLRETURN Text(std::string_view value, const TextOut& out, SQLSMALLINT* length) {
  bool truncated = false;
  const SQLLEN whole = WriteText(value, out, &truncated);
  // Capped because SQLSMALLINT ends at 32767: a length of 40000 is reported as 32767 instead of
  // wrapping to a negative number.
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(std::min<SQLLEN>(whole, SHRT_MAX));
  return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class T>
SQLRETURN Number(SQLPOINTER info, T value) {
  if (info != nullptr) *static_cast<T*>(info) = value;
  return SQL_SUCCESS;
}

}  // namespace

void Diagnostics::Add(std::string_view sqlstate, std::string message, SQLLEN row, SQLINTEGER column,
                      SQLINTEGER native) {
  records_.push_back(DiagRecord{std::string(sqlstate), std::move(message), row, column, native});
}

SQLRETURN Diagnostics::GetRec(SQLSMALLINT number, const TextOut& state, SQLINTEGER* native,
                              const TextOut& message, SQLSMALLINT* messageLength) const {
  if (number <= 0) return SQL_ERROR;
  // With two records, 1 and 2 are read and 3 gives SQL_NO_DATA, which ends an application's
  // reading loop.
  if (static_cast<size_t>(number) > records_.size()) return SQL_NO_DATA;
  const DiagRecord& record = records_[static_cast<size_t>(number - 1)];
  bool ignored = false;
  WriteText(record.sqlstate, state, &ignored);
  if (native != nullptr) *native = record.native;
  return Text(std::string(kMessagePrefix) + record.message, message, messageLength);
}

SQLRETURN Diagnostics::GetField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER info,
                                const TextOut& text, SQLSMALLINT* length,
                                const SQLLEN* rowCount) const {
  // Header fields are answered first, whatever `number` says and even without records. The four
  // that only statements have take a null `rowCount` as the sign of another kind of handle.
  switch (field) {
    case SQL_DIAG_NUMBER:
      return Number(info, static_cast<SQLINTEGER>(records_.size()));
    case SQL_DIAG_RETURNCODE:
      return Number(info, returnCode_);
    case SQL_DIAG_ROW_COUNT:
      if (rowCount == nullptr) return SQL_ERROR;
      return Number(info, *rowCount);
    case SQL_DIAG_CURSOR_ROW_COUNT:
      if (rowCount == nullptr) return SQL_ERROR;
      return Number(info, SQLLEN{-1});
    case SQL_DIAG_DYNAMIC_FUNCTION:
      if (rowCount == nullptr) return SQL_ERROR;
      return Text("", text, length);
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      if (rowCount == nullptr) return SQL_ERROR;
      return Number(info, SQLINTEGER{SQL_DIAG_UNKNOWN_STATEMENT});
    default:
      break;
  }
  if (number <= 0) return SQL_ERROR;
  if (static_cast<size_t>(number) > records_.size()) return SQL_NO_DATA;
  const DiagRecord& record = records_[static_cast<size_t>(number - 1)];
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      return Text(record.sqlstate, text, length);
    case SQL_DIAG_MESSAGE_TEXT:
      return Text(std::string(kMessagePrefix) + record.message, text, length);
    case SQL_DIAG_NATIVE:
      return Number(info, record.native);
    case SQL_DIAG_CLASS_ORIGIN:
      return Text(ClassFromOdbc(record.sqlstate) ? "ODBC 3.0" : "ISO 9075", text, length);
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return Text(SubclassFromOdbc(record.sqlstate) ? "ODBC 3.0" : "ISO 9075", text, length);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return Text("", text, length);
    case SQL_DIAG_ROW_NUMBER:
      return Number(info, record.row);
    case SQL_DIAG_COLUMN_NUMBER:
      return Number(info, record.column);
    default:
      return SQL_ERROR;
  }
}

}  // namespace qob::odbc
