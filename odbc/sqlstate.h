#pragma once
// The SQLSTATE an error of the access layer or the driver stands for.

#include <string_view>

#include "sql/error.h"

namespace qob::odbc {

// Logging in and running statements read the same failures differently: a server that
// cannot be reached is 08001 before the session exists and 08S01 (link lost) after.
enum class Phase { kConnect, kStatement };

std::string_view SqlStateOf(const sql::Error& err, Phase phase);

// Whether the state says the connection can no longer be used (SQL_ATTR_CONNECTION_DEAD).
inline bool MeansLinkLost(std::string_view sqlstate) { return sqlstate == "08S01"; }

}  // namespace qob::odbc
