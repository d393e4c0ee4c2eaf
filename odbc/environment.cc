/*
 * Checks and answers the attributes of an environment handle. Only the ODBC version is kept as
 * state. The other attributes it accepts are answered with constants, so reading one back does not
 * depend on what was set before.
 */
#include "odbc/environment.h"

namespace qob::odbc {

SQLRETURN Environment::SetAttr(SQLINTEGER attribute, SQLPOINTER value) {
  // ODBC passes an integer attribute in the pointer argument itself, so the pointer's bits are the
  // value and nothing is dereferenced.
  const auto number = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      if (number != SQL_OV_ODBC2 && number != SQL_OV_ODBC3 && number != SQL_OV_ODBC3_80) {
        return diag_.Error("HY024", "Invalid attribute value");
      }
      odbcVersion_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
      if (number != SQL_TRUE) return diag_.Error("HYC00", "Optional feature not implemented");
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
      // Pooling is the driver manager's; sessions are not shared across handles here.
      return SQL_SUCCESS;
    default:
      return diag_.Error("HY092", "Invalid attribute/option identifier");
  }
}

SQLRETURN Environment::GetAttr(SQLINTEGER attribute, SQLPOINTER value) {
  SQLINTEGER answer = 0;
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      answer = odbcVersion_;
      break;
    case SQL_ATTR_OUTPUT_NTS:
      answer = SQL_TRUE;
      break;
    case SQL_ATTR_CONNECTION_POOLING:  // SQL_CP_OFF
    case SQL_ATTR_CP_MATCH:            // SQL_CP_STRICT_MATCH
      answer = 0;
      break;
    default:
      return diag_.Error("HY092", "Invalid attribute/option identifier");
  }
  // A null pointer is accepted: an unknown attribute has already failed above, and a known one
  // just has nowhere to be stored.
  if (value != nullptr) *static_cast<SQLINTEGER*>(value) = answer;
  return SQL_SUCCESS;
}

}  // namespace qob::odbc
