#pragma once
// Times as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"

namespace qob::platform {

// "2024-03-05": the year with at least four digits (and a sign when negative).
void AppendDateText(std::string& out, const absl::CivilSecond& civil);

// "14:07:09".
void AppendClockText(std::string& out, const absl::CivilSecond& civil);

// "2024-03-05 14:07:09.5123 +0100 CET": date, time, the fraction of the second without
// trailing zeros (none when zero), the zone's offset and abbreviation.
void AppendFullTimeText(std::string& out, absl::Time t, absl::TimeZone zone);
std::string FullTimeText(absl::Time t, absl::TimeZone zone);

// A time read from text: a date, a time of day, or both.
struct TimeText {
  std::optional<absl::CivilDay> date;      // none for a time of day alone
  std::optional<absl::CivilSecond> clock;  // read from text, on 1970-01-01; none for a date
  int32_t nanos = 0;                       // 0 to 999999999, with the time of day
};

// What the zero date "0000-00-00" reads as: nothing (it names no day), or 0001-01-01,
// which stands for the zero time.
enum class ZeroDate { kInvalid, kFirstDay };

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.fffffffff]" (also with "T" between date and time)
// or "HH:MM:SS[.fffffffff]", filling the whole text. Out-of-range fields make the text
// unreadable rather than carrying over: 2021-02-30 and 24:00:00 give nothing.
std::optional<TimeText> ParseTimeText(std::string_view text, ZeroDate zero = ZeroDate::kInvalid);

// The current local time as FullTimeText, followed by the monotonic reading since the
// program started: " m=+12.000512300".
std::string NowLocalText();

// The current time in UTC as FullTimeText, without a monotonic reading.
std::string NowUTCText();

}  // namespace qob::platform
