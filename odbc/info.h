#pragma once
// SQLGetInfo and SQLGetFunctions: what the driver and the data source offer.

#include <sql.h>
#include <sqlext.h>

#include "odbc/text.h"

namespace qob::odbc {

class Connection;

SQLRETURN GetInfo(Connection& connection, SQLUSMALLINT infoType, SQLPOINTER value,
                  const TextOut& text, SQLSMALLINT* length);

SQLRETURN GetFunctions(SQLUSMALLINT function, SQLUSMALLINT* supported);

}  // namespace qob::odbc
