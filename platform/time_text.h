#pragma once
// Times as text.

#include <string>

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

// The current local time as FullTimeText, followed by the monotonic reading since the
// program started: " m=+12.000512300".
std::string NowLocalText();

// The current time in UTC as FullTimeText, without a monotonic reading.
std::string NowUTCText();

}  // namespace qob::platform
