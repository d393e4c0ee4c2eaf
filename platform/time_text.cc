#include "platform/time_text.h"

#include <charconv>
#include <chrono>
#include <cstdint>

#include "absl/time/clock.h"
#include "platform/location.h"

namespace qob::platform {

namespace {

// Taken while the program loads, so that the monotonic reading counts from its start.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

constexpr int64_t kNanosPerSecond = 1'000'000'000;

// `value` with at least `width` digits, zeros in front; the sign goes before the zeros.
// Result tables write a time per cell, so this stays clear of formatting machinery.
void AppendPadded(std::string& out, int64_t value, int width) {
  if (value < 0) out += '-';
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  char digits[20];
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  if (end - digits < width) out.append(width - (end - digits), '0');
  out.append(digits, end - digits);
}

// ".5123" for 512300000 nanoseconds; nothing for none.
void AppendFraction(std::string& out, int64_t nanos) {
  if (nanos == 0) return;
  int digits = 9;
  while (nanos % 10 == 0) {
    nanos /= 10;
    --digits;
  }
  out += '.';
  AppendPadded(out, nanos, digits);
}

}  // namespace

void AppendDateText(std::string& out, const absl::CivilSecond& civil) {
  AppendPadded(out, civil.year(), 4);
  out += '-';
  AppendPadded(out, civil.month(), 2);
  out += '-';
  AppendPadded(out, civil.day(), 2);
}

void AppendClockText(std::string& out, const absl::CivilSecond& civil) {
  AppendPadded(out, civil.hour(), 2);
  out += ':';
  AppendPadded(out, civil.minute(), 2);
  out += ':';
  AppendPadded(out, civil.second(), 2);
}

void AppendFullTimeText(std::string& out, absl::Time t, absl::TimeZone zone) {
  const absl::TimeZone::CivilInfo info = zone.At(t);
  AppendDateText(out, info.cs);
  out += ' ';
  AppendClockText(out, info.cs);
  AppendFraction(out, absl::ToInt64Nanoseconds(info.subsecond));
  const int offsetMinutes = info.offset / 60;
  out += offsetMinutes < 0 ? " -" : " +";
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  AppendPadded(out, offset / 60, 2);
  AppendPadded(out, offset % 60, 2);
  out += ' ';
  out += info.zone_abbr;
}

std::string FullTimeText(absl::Time t, absl::TimeZone zone) {
  std::string text;
  AppendFullTimeText(text, t, zone);
  return text;
}

std::string NowLocalText() {
  const int64_t sinceStart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - kProgramStart)
                                 .count();
  std::string text = FullTimeText(absl::Now(), Local().zone);
  text += " m=+";
  AppendPadded(text, sinceStart / kNanosPerSecond, 1);
  text += '.';
  AppendPadded(text, sinceStart % kNanosPerSecond, 9);
  return text;
}

std::string NowUTCText() { return FullTimeText(absl::Now(), absl::UTCTimeZone()); }

}  // namespace qob::platform
