#include "server/time_text.h"

namespace qob::server {
namespace {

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

struct Clock {
  int hour, minute, second;
  int32_t nanos;
};

// "HH:MM:SS" with an optional fraction of one to nine digits, filling the whole text.
std::optional<Clock> ParseClock(std::string_view text) {
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  auto hour = Digits(text, 0, 2), minute = Digits(text, 3, 2), second = Digits(text, 6, 2);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  Clock clock{*hour, *minute, *second, 0};
  if (text.size() == 8) return clock;
  std::string_view fraction = text.substr(9);
  if (text[8] != '.' || fraction.empty() || fraction.size() > 9) return std::nullopt;
  auto digits = Digits(fraction, 0, fraction.size());
  if (!digits) return std::nullopt;
  clock.nanos = *digits;
  for (size_t i = fraction.size(); i < 9; ++i) clock.nanos *= 10;
  return clock;
}

std::optional<absl::CivilDay> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  if (*year == 0 && *month == 0 && *day == 0) return absl::CivilDay(1, 1, 1);
  absl::CivilDay date(*year, *month, *day);
  // CivilDay carries 2021-02-30 over into March; a stored date must name a real day.
  if (date.year() != *year || date.month() != *month || date.day() != *day) return std::nullopt;
  return date;
}

}  // namespace

std::optional<StoredTime> ParseStoredTime(std::string_view text) {
  if (text.size() >= 3 && text[2] == ':') {
    auto clock = ParseClock(text);
    if (!clock) return std::nullopt;
    return StoredTime{absl::CivilSecond(1970, 1, 1, clock->hour, clock->minute, clock->second),
                      clock->nanos};
  }
  auto date = ParseDate(text.substr(0, 10));
  if (!date) return std::nullopt;
  if (text.size() == 10) return StoredTime{absl::CivilSecond(*date), 0};
  if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
  auto clock = ParseClock(text.substr(11));
  if (!clock) return std::nullopt;
  return StoredTime{absl::CivilSecond(date->year(), date->month(), date->day(), clock->hour,
                                      clock->minute, clock->second),
                    clock->nanos};
}

}  // namespace qob::server
