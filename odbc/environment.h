#pragma once
// An ODBC environment handle: the ODBC version the application asked for.

#include <sql.h>
#include <sqlext.h>

#include <mutex>

#include "odbc/diagnostics.h"

namespace qob::odbc {

class Environment {
 public:
  std::mutex& mutex() { return mu_; }
  Diagnostics& diag() { return diag_; }

  SQLRETURN SetAttr(SQLINTEGER attribute, SQLPOINTER value);
  SQLRETURN GetAttr(SQLINTEGER attribute, SQLPOINTER value);
  SQLINTEGER odbcVersion() const { return odbcVersion_; }

 private:
  std::mutex mu_;
  Diagnostics diag_;
  SQLINTEGER odbcVersion_ = SQL_OV_ODBC3;
};

}  // namespace qob::odbc
