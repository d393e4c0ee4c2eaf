#include "platform/time_text.h"

#include <chrono>
#include <cstdlib>

#include "absl/strings/str_format.h"
#include "absl/time/clock.h"
#include "platform/location.h"

namespace platform {

namespace {

// Taken while the program loads, so that the monotonic reading counts from its start.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// The nanoseconds of a fraction of a second, without trailing zeros; empty for none.
std::string FractionText(int64_t nanos) {
  if (nanos == 0) return "";
  std::string digits = absl::StrFormat(".%09d", nanos);
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

}  // namespace

std::string FullTimeText(absl::Time t, absl::TimeZone zone) {
  const absl::TimeZone::CivilInfo info = zone.At(t);
  const absl::CivilSecond& cs = info.cs;
  const int64_t nanos = absl::ToInt64Nanoseconds(info.subsecond);
  const int offsetMinutes = info.offset / 60;
  const int offset = std::abs(offsetMinutes);
  const int64_t year = cs.year();
  return absl::StrFormat("%s%04d-%02d-%02d %02d:%02d:%02d%s %c%02d%02d %s", year < 0 ? "-" : "",
                         year < 0 ? -year : year, cs.month(), cs.day(), cs.hour(), cs.minute(),
                         cs.second(), FractionText(nanos), offsetMinutes < 0 ? '-' : '+',
                         offset / 60, offset % 60, info.zone_abbr);
}

std::string NowLocalText() {
  const int64_t sinceStart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - kProgramStart)
                                 .count();
  return absl::StrFormat("%s m=+%d.%09d", FullTimeText(absl::Now(), Local().zone),
                         sinceStart / kNanosPerSecond, sinceStart % kNanosPerSecond);
}

std::string NowUTCText() { return FullTimeText(absl::Now(), absl::UTCTimeZone()); }

}  // namespace platform
