#pragma once
// The diagnostic records of one handle, as SQLGetDiagRec and SQLGetDiagField read them.
// Every call on a handle starts by clearing them.

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/text.h"

namespace qob::odbc {

struct DiagRecord {
  std::string sqlstate;  // five characters
  std::string message;
  SQLLEN row = SQL_NO_ROW_NUMBER;
  SQLINTEGER column = SQL_NO_COLUMN_NUMBER;
  SQLINTEGER native = 0;  // the canonical code of the failure behind the record
};

class Diagnostics {
 public:
  void Clear() {
    records_.clear();
    returnCode_ = SQL_SUCCESS;
  }
  void Add(std::string_view sqlstate, std::string message, SQLLEN row = SQL_NO_ROW_NUMBER,
           SQLINTEGER column = SQL_NO_COLUMN_NUMBER, SQLINTEGER native = 0);

  // Add a record and give the return code that goes with it.
  SQLRETURN Error(std::string_view sqlstate, std::string message) {
    Add(sqlstate, std::move(message));
    return SQL_ERROR;
  }
  SQLRETURN Warning(std::string_view sqlstate, std::string message) {
    Add(sqlstate, std::move(message));
    return SQL_SUCCESS_WITH_INFO;
  }

  const std::vector<DiagRecord>& records() const { return records_; }

  // What the last call on the handle returned (SQL_DIAG_RETURNCODE).
  void SetReturnCode(SQLRETURN code) { returnCode_ = code; }

  // SQLGetDiagRec: the state as five characters and a terminator, the message as
  // "[QOB] text". SQL_NO_DATA past the last record.
  SQLRETURN GetRec(SQLSMALLINT number, const TextOut& state, SQLINTEGER* native,
                   const TextOut& message, SQLSMALLINT* messageLength) const;

  // SQLGetDiagField for the header fields a handle of any kind has and the record
  // fields. `rowCount` answers SQL_DIAG_ROW_COUNT (statements only; null elsewhere).
  SQLRETURN GetField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER info, const TextOut& text,
                     SQLSMALLINT* length, const SQLLEN* rowCount) const;

 private:
  std::vector<DiagRecord> records_;
  SQLRETURN returnCode_ = SQL_SUCCESS;
};

// Writes a text answer for the caller (see WriteText) with its length, and records 01004
// when it had to be cut.
template <class Length>
SQLRETURN WriteAnswer(Diagnostics& diag, std::string_view text, const TextOut& out,
                      Length* length) {
  bool truncated = false;
  const SQLLEN whole = WriteText(text, out, &truncated);
  if (length != nullptr) {
    constexpr auto kMost = static_cast<SQLLEN>(std::numeric_limits<Length>::max());
    *length = static_cast<Length>(std::min(whole, kMost));
  }
  return truncated ? diag.Warning("01004", "String data, right truncated") : SQLRETURN{SQL_SUCCESS};
}

// Writes a number answer of type T and, when asked, its size.
template <class T, class Length>
SQLRETURN WriteNumber(SQLPOINTER value, T number, Length* length) {
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
  if (length != nullptr) *length = static_cast<Length>(sizeof number);
  return SQL_SUCCESS;
}

}  // namespace qob::odbc
