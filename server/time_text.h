#pragma once
// Reading the text that time columns hold: what the driver writes ("2021-12-10",
// "2021-12-10 18:02:59", "2021-12-10 18:02:59.5", '0000-00-00') and what SQLite's own
// date functions give ("2021-12-10 18:02:59", "18:02:59"). Times without a zone are UTC.

#include <cstdint>
#include <optional>
#include <string_view>

#include "absl/time/civil_time.h"

namespace qob::server {

struct StoredTime {
  absl::CivilSecond civil;  // 1970-01-01 when the text has no date
  int32_t nanos = 0;        // 0 to 999999999
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.fffffffff]" (also with "T" between date and time)
// or "HH:MM:SS[.fffffffff]". The zero date "0000-00-00", which the driver writes for the
// zero time, reads as 0001-01-01 00:00:00, the zero time itself. Out-of-range fields
// make the text unreadable rather than carrying over.
std::optional<StoredTime> ParseStoredTime(std::string_view text);

}  // namespace qob::server
