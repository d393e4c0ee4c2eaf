#include "platform/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qob::platform {

namespace {

// Exponents from -4 to 5 read best as plain decimals; the rest in exponent notation.
constexpr int kLowestPlainExponent = -4;
constexpr int kHighestPlainExponent = 5;

// Writes the significant `digits` of a number whose first digit stands for
// 10^`exponent`, with a point only where a fraction remains.
void AppendPlain(std::string& out, std::string_view digits, int exponent) {
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  }
}

}  // namespace

void AppendFloat(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  // The shortest round-trip digits in exponent form already read "-1.5e-05": first digit,
  // point and further digits when there are any, a signed exponent of two digits or more.
  char buffer[32];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = scientific.find('e');
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), end, exponent);
  if (exponent < kLowestPlainExponent || exponent > kHighestPlainExponent) {
    out += scientific;
    return;
  }
  std::string_view mantissa = scientific.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits += mantissa.substr(2);  // skip the point
  AppendPlain(out, digits, exponent);
}

std::string FloatText(double value) {
  std::string out;
  AppendFloat(out, value);
  return out;
}

}  // namespace qob::platform
