#include "platform/duration.h"

#include <array>
#include <cstdint>
#include <optional>

#include "absl/strings/str_cat.h"
#include "platform/quote.h"

namespace qob::platform {

namespace {

constexpr uint64_t kNanosecond = 1;
constexpr uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;

// The magnitude of the most negative duration; positive ones stop one below it.
constexpr uint64_t kMagnitudeLimit = uint64_t{1} << 63;

std::optional<uint64_t> UnitSize(std::string_view unit) {
  struct Unit {
    std::string_view name;
    uint64_t size;
  };
  static constexpr std::array<Unit, 8> kUnits{{
      {"ns", kNanosecond},
      {"us", kMicrosecond},
      {"\u00b5s", kMicrosecond},  // micro sign
      {"\u03bcs", kMicrosecond},  // Greek small letter mu
      {"ms", kMillisecond},
      {"s", kSecond},
      {"m", kMinute},
      {"h", kHour},
  }};
  for (const Unit& u : kUnits) {
    if (u.name == unit) return u.size;
  }
  return std::nullopt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TakeWhile(std::string_view& text, bool (*keep)(char)) {
  std::size_t n = 0;
  while (n < text.size() && keep(text[n])) ++n;
  const std::string_view taken = text.substr(0, n);
  text.remove_prefix(n);
  return taken;
}

// The value of decimal digits, or nothing once it passes `limit`.
std::optional<uint64_t> DigitsValue(std::string_view digits, uint64_t limit) {
  uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// floor(0.<digits> × unit), exact: working from the last digit back, each step divides
// by ten what the digits after it contributed, and flooring at every step gives the
// same result as flooring once at the end.
uint64_t FractionOf(std::string_view digits, uint64_t unit) {
  uint64_t value = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    value = (static_cast<uint64_t>(*it - '0') * unit + value) / 10;
  }
  return value;
}

// Appends `value` / `scale` with up to as many fraction digits as `scale` has zeros,
// dropping trailing zeros and the point when nothing remains after it.
void AppendScaled(std::string& out, uint64_t value, uint64_t scale) {
  absl::StrAppend(&out, value / scale);
  std::string fraction;
  for (uint64_t rest = value % scale, s = scale / 10; rest != 0; s /= 10) {
    fraction += static_cast<char>('0' + rest / s);
    rest %= s;
  }
  if (!fraction.empty()) absl::StrAppend(&out, ".", fraction);
}

}  // namespace

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const auto invalid = [text] { return Error("time: invalid duration " + Quote(text)); };
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest == "0") return std::chrono::nanoseconds(0);
  if (rest.empty()) return invalid();

  uint64_t total = 0;
  while (!rest.empty()) {
    const std::string_view whole = TakeWhile(rest, IsDigit);
    std::string_view fraction;
    const bool hasPoint = !rest.empty() && rest[0] == '.';
    if (hasPoint) {
      rest.remove_prefix(1);
      fraction = TakeWhile(rest, IsDigit);
    }
    if (whole.empty() && fraction.empty()) return invalid();

    const std::string_view unitName =
        TakeWhile(rest, [](char c) { return c != '.' && !IsDigit(c); });
    if (unitName.empty()) return Error("time: missing unit in duration " + Quote(text));
    const std::optional<uint64_t> unit = UnitSize(unitName);
    if (!unit) {
      return Error("time: unknown unit " + Quote(unitName) + " in duration " + Quote(text));
    }

    const std::optional<uint64_t> count = DigitsValue(whole, kMagnitudeLimit / *unit);
    if (!count) return invalid();
    const uint64_t part = *count * *unit + FractionOf(fraction, *unit);
    if (part > kMagnitudeLimit - total) return invalid();
    total += part;
  }
  if (!negative && total == kMagnitudeLimit) return invalid();
  // Two's complement wraps the magnitude into place, the most negative value included.
  return std::chrono::nanoseconds(static_cast<int64_t>(negative ? 0 - total : total));
}

std::string DurationText(std::chrono::nanoseconds d) {
  const int64_t count = d.count();
  if (count == 0) return "0s";
  // Unsigned arithmetic keeps the most negative value representable.
  const uint64_t magnitude =
      count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string out = count < 0 ? "-" : "";
  if (magnitude < kMicrosecond) {
    absl::StrAppend(&out, magnitude, "ns");
  } else if (magnitude < kMillisecond) {
    AppendScaled(out, magnitude, kMicrosecond);
    out += "\u00b5s";
  } else if (magnitude < kSecond) {
    AppendScaled(out, magnitude, kMillisecond);
    out += "ms";
  } else {
    const uint64_t hours = magnitude / kHour;
    const uint64_t minutes = magnitude % kHour / kMinute;
    if (hours > 0) absl::StrAppend(&out, hours, "h");
    if (hours > 0 || minutes > 0) absl::StrAppend(&out, minutes, "m");
    AppendScaled(out, magnitude % kMinute, kSecond);
    out += "s";
  }
  return out;
}

}  // namespace qob::platform
