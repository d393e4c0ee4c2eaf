/*
 * Turns times into text and back. The Append functions add to the end of the caller's string, with
 * AppendPadded writing every number, so a full time is put together in place from date, clock,
 * fraction and offset. Reading goes by fixed positions: ParseTimeText tells a time of day from a
 * date, then hands the pieces to ParseDate and ParseClock, and a piece that does not fit makes the
 * whole text unreadable.
 */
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
  // Negating as unsigned is defined even for the smallest int64_t, whose magnitude 2^63 does not
  // fit in an int64_t.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  // The largest uint64_t has 20 decimal digits, so to_chars cannot run out of room.
  char digits[20];
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  if (end - digits < width) out.append(width - (end - digits), '0');
  out.append(digits, end - digits);
}

// ".5123" for 512300000 nanoseconds; nothing for none.
void AppendFraction(std::string& out, int64_t nanos) {
  // Zero has to leave here, because the loop below would divide it forever.
  if (nanos == 0) return;
  int digits = 9;
  // Each zero dropped lowers the width too, which keeps the leading ones: 50000000 becomes 5 with
  // width 2, written ".05".
  while (nanos % 10 == 0) {
    nanos /= 10;
    --digits;
  }
  out += '.';
  AppendPadded(out, nanos, digits);
}

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> Digits(std::string_view text, size_t pos, size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "HH:MM:SS" with an optional fraction of one to nine digits, filling the whole text.
bool ParseClock(std::string_view text, TimeText& out) {
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return false;
  auto hour = Digits(text, 0, 2), minute = Digits(text, 3, 2), second = Digits(text, 6, 2);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return false;
  // A bad fraction further down still returns false with the clock already set; ParseTimeText then
  // drops the whole TimeText.
  out.clock = absl::CivilSecond(1970, 1, 1, *hour, *minute, *second);
  if (text.size() == 8) return true;
  // The text has at least nine characters here, so substr(9) stays in range; for "12:30:00." it is
  // empty and refused below.
  const std::string_view fraction = text.substr(9);
  if (text[8] != '.' || fraction.empty() || fraction.size() > 9) return false;
  auto digits = Digits(fraction, 0, fraction.size());
  if (!digits) return false;
  out.nanos = *digits;
  // Scales the fraction to nanoseconds: ".5123" reads as 5123, and five more zeros make 512300000.
  for (size_t i = fraction.size(); i < 9; ++i) out.nanos *= 10;
  return true;
}

std::optional<absl::CivilDay> ParseDate(std::string_view text, ZeroDate zero) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  // Has to come before the check for a real day, which month 0 and day 0 cannot pass.
  if (zero == ZeroDate::kFirstDay && *year == 0 && *month == 0 && *day == 0)
    return absl::CivilDay(1, 1, 1);
  const absl::CivilDay date(*year, *month, *day);
  // CivilDay carries 2021-02-30 over into March; a date read must name a real day.
  if (date.year() != *year || date.month() != *month || date.day() != *day) return std::nullopt;
  return date;
}

}  // namespace

std::optional<TimeText> ParseTimeText(std::string_view text, ZeroDate zero) {
  TimeText out;
  if (text.size() >= 3 && text[2] == ':') {
    if (!ParseClock(text, out)) return std::nullopt;
    return out;
  }
  // A text under ten characters gives a short piece that ParseDate refuses, so text[10] below is
  // reached only when it exists.
  out.date = ParseDate(text.substr(0, 10), zero);
  if (!out.date) return std::nullopt;
  if (text.size() == 10) return out;
  if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
  if (!ParseClock(text.substr(11), out)) return std::nullopt;
  return out;
}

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
  // Seconds of the offset are dropped. An offset of -12600 gives -210 minutes; the sign is written
  // first, then 210 splits into "0330".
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
  // Nine digits keep the zeros after the point: 12000512300 nanoseconds give "12" and "000512300".
  AppendPadded(text, sinceStart % kNanosPerSecond, 9);
  return text;
}

std::string NowUTCText() { return FullTimeText(absl::Now(), absl::UTCTimeZone()); }

}  // namespace qob::platform
