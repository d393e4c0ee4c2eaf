#pragma once
// SQL literals written by the driver: times and escaped strings.

#include <cstddef>
#include <string>
#include <string_view>

#include "absl/time/time.h"
#include "sql/error.h"

namespace qob {

// Appends "2006-01-02", "2006-01-02 15:04:05" or "2006-01-02 15:04:05.999999999"
// (trailing zeros dropped) for `t` as it reads in `zone`. Years outside 1..9999 fail
// with "year is not in the range [1, 9999]: <year>" and leave `buf` unchanged.
sql::Error appendDateTime(std::string& buf, absl::Time t, absl::TimeZone zone);

// Lengthens `buf` by `appendSize` bytes; when its capacity is too small, into new storage
// of twice the current length plus `appendSize`.
void reserveBuffer(std::string& buf, std::size_t appendSize);

// Backslash escapes: NUL \0, LF \n, CR \r, SUB \Z, " \", ' \', \ \\.
void escapeBytesBackslash(std::string& buf, std::string_view v);
void escapeStringBackslash(std::string& buf, std::string_view v);
// Quote doubling: " becomes "", every other byte stays.
void escapeBytesQuotes(std::string& buf, std::string_view v);
void escapeStringQuotes(std::string& buf, std::string_view v);

}  // namespace qob
