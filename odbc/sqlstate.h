#pragma once
// The SQLSTATE an error of the access layer or the driver stands for, and the text a
// diagnostic record gives for it.

#include <string>
#include <string_view>

#include "sql/error.h"

namespace qob::odbc {

// Logging in and running statements read the same failures differently: a server that
// cannot be reached is 08001 before the session exists and 08S01 (link lost) after.
enum class Phase { kConnect, kStatement };

// `statement`, when given, is the statement that failed: what it creates or drops refines
// the state (42S01 for a table that exists, 42S22 for a column that does not).
std::string_view SqlStateOf(const sql::Error& err, Phase phase, std::string_view statement = {});

// The message of a diagnostic record: the server's own words, without the wrapping that
// names the RPC code (the code is the record's native error number); the standard texts
// for a cancel and a timeout.
std::string DiagnosticText(const sql::Error& err);

// The native error number of a diagnostic record: the error's canonical code.
inline int NativeError(const sql::Error& err) { return static_cast<int>(err.code()); }

// Whether the state says the connection can no longer be used (SQL_ATTR_CONNECTION_DEAD).
inline bool MeansLinkLost(std::string_view sqlstate) { return sqlstate == "08S01"; }

}  // namespace qob::odbc
