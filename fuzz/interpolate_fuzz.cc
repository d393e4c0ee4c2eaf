// interpolateParams on arbitrary statement text and arguments of every kind, in both
// escaping modes, with small packet limits and times far from the present in several
// zones.
//
// Each argument's literal is taken on its own ("?" with that one argument) and checked
// against what it stands for: numbers read back to the same value, text and JSON unescape
// to the original bytes without an unescaped quote, times show the wall clock of the
// connection's zone. The whole statement must then be exactly the text between the
// placeholders joined by those literals, refused with the skip error at the first
// argument that takes it past the packet limit, or failing with the first year error.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/time/time.h"
#include "check.h"
#include "driver/detail/interpolate.h"
#include "platform/location.h"

namespace {

// Zones with whole-hour, half-hour and quarter-hour offsets, summer time in either
// hemisphere, and the date line.
constexpr std::array<const char*, 8> kZones = {"UTC",
                                               "Local",
                                               "Europe/Berlin",
                                               "America/New_York",
                                               "Asia/Kathmandu",
                                               "Australia/Lord_Howe",
                                               "Pacific/Kiritimati",
                                               "America/St_Johns"};

const std::vector<qob::platform::Location>& Locations() {
  static const std::vector<qob::platform::Location> locations = [] {
    std::vector<qob::platform::Location> out;
    for (const char* name : kZones) {
      auto loc = qob::platform::LoadLocation(name);
      if (loc.ok()) out.push_back(*loc);
    }
    if (out.empty()) out.push_back(qob::platform::UTC());
    return out;
  }();
  return locations;
}

const absl::Time kZeroInstant =
    absl::FromCivil(absl::CivilSecond(1, 1, 1, 0, 0, 0), absl::UTCTimeZone());

absl::Time MakeInstant(FuzzedDataProvider& in) {
  const auto nanos = absl::Nanoseconds(in.ConsumeIntegralInRange<int64_t>(0, 999'999'999));
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return kZeroInstant;
    case 1:  // the zero instant give or take a little: the year boundary in every zone
      return kZeroInstant + absl::Seconds(in.ConsumeIntegralInRange<int64_t>(-100'000, 100'000)) +
             nanos;
    case 2:  // around the years 1 and 9999 and beyond
      return absl::FromUnixSeconds(
                 in.ConsumeIntegralInRange<int64_t>(-62'200'000'000, 253'500'000'000)) +
             nanos;
    case 3:  // anywhere absl can count
      return absl::FromUnixSeconds(in.ConsumeIntegral<int64_t>()) + nanos;
    case 4:
      return in.ConsumeBool() ? absl::InfiniteFuture() : absl::InfinitePast();
    default:  // the present, where summer-time changes fall
      return absl::FromUnixSeconds(in.ConsumeIntegralInRange<int64_t>(0, 4'102'444'800)) + nanos;
  }
}

qob::sql::Arg MakeArg(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return qob::sql::Arg();
    case 1:
      return qob::sql::Arg(in.ConsumeIntegral<int64_t>());
    case 2:
      return qob::sql::Arg(in.ConsumeIntegral<uint64_t>());
    case 3: {
      // Raw bits: every NaN, infinity, subnormal and negative zero is reachable.
      const uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return qob::sql::Arg(v);
    }
    case 4:
      return qob::sql::Arg(in.ConsumeBool());
    case 5:
      return qob::sql::Arg(qob::sql::Bytes{in.ConsumeRandomLengthString(64)});
    case 6:
      return qob::sql::Arg(qob::sql::NullBytes{});
    case 7:
      return qob::sql::Arg(qob::sql::RawJSON{in.ConsumeRandomLengthString(64)});
    case 8: {
      const absl::Time instant = MakeInstant(in);
      // The zone a caller attaches must not matter: times are written in the connection's.
      const auto& locations = Locations();
      const auto& zone = locations[in.ConsumeIntegralInRange<size_t>(0, locations.size() - 1)];
      return qob::sql::Arg(qob::sql::Time{instant, zone.zone});
    }
    default:
      return qob::sql::Arg(in.ConsumeRandomLengthString(64));
  }
}

// The bytes a quoted literal stands for, or nothing when its inside is not a well-formed
// escape: an unescaped quote there would let the value end the literal early.
std::optional<std::string> Unquote(std::string_view literal, bool noBackslashEscapes) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view inside = literal.substr(1, literal.size() - 2);
  std::string out;
  for (size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (noBackslashEscapes) {
      if (c == '"') {
        if (i + 1 == inside.size() || inside[i + 1] != '"') return std::nullopt;
        ++i;
      }
      out += c;
      continue;
    }
    if (c == '\\') {
      if (i + 1 == inside.size()) return std::nullopt;
      switch (inside[++i]) {
        case '0':
          out += '\0';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'Z':
          out += '\x1a';
          break;
        case '"':
          out += '"';
          break;
        case '\'':
          out += '\'';
          break;
        case '\\':
          out += '\\';
          break;
        default:
          return std::nullopt;
      }
      continue;
    }
    // These must never appear bare.
    if (c == '"' || c == '\'' || c == '\0' || c == '\n' || c == '\r' || c == '\x1a') {
      return std::nullopt;
    }
    out += c;
  }
  return out;
}

std::string ByteList(std::string_view bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

// What a time must read as in `zone`: the error text for a year outside 1..9999, else the
// literal. Built with printf, independently of the driver's digit tables.
struct TimeLiteral {
  std::string text;
  bool yearError = false;
};

TimeLiteral ExpectedTime(absl::Time instant, absl::TimeZone zone) {
  if (instant == kZeroInstant) return {"'0000-00-00'"};
  const absl::TimeZone::CivilInfo civil = zone.At(instant);
  const int64_t year = civil.cs.year();
  if (year < 1 || year > 9999) {
    return {"year is not in the range [1, 9999]: " + std::to_string(year), true};
  }
  char text[64];
  int n = std::snprintf(text, sizeof text, "\"%04" PRId64 "-%02d-%02d", year, civil.cs.month(),
                        civil.cs.day());
  const int64_t nanos = absl::ToInt64Nanoseconds(civil.subsecond);
  if (civil.cs.hour() || civil.cs.minute() || civil.cs.second() || nanos) {
    n += std::snprintf(text + n, sizeof text - n, " %02d:%02d:%02d", civil.cs.hour(),
                       civil.cs.minute(), civil.cs.second());
    if (nanos) {
      n += std::snprintf(text + n, sizeof text - n, ".%09" PRId64, nanos);
      while (text[n - 1] == '0') --n;
    }
  }
  return {std::string(text, n) + "\""};
}

// Checks the literal of one argument on its own. Gives the literal, or the year error's
// text when the argument is a time that cannot be written.
struct Literal {
  std::string text;
  bool yearError = false;
};

Literal CheckLiteral(const qob::sql::Arg& arg, const qob::InterpolationSettings& settings,
                     const std::string& context) {
  qob::InterpolationSettings unlimited = settings;
  unlimited.maxAllowedPacket = std::numeric_limits<int64_t>::max();
  const qob::sql::Arg one[] = {arg};
  auto result = qob::interpolateParams("?", one, unlimited);
  const bool noBackslashEscapes = (settings.status & qob::kStatusNoBackslashEscapes) != 0;
  const auto& v = arg.value();

  if (const auto* t = std::get_if<qob::sql::Time>(&v)) {
    const TimeLiteral expected = ExpectedTime(t->instant, settings.loc.zone);
    if (expected.yearError) {
      FUZZ_CHECK(!result.ok() && result.error().message() == expected.text,
                 context + "\nexpected the error: " + expected.text);
      return {expected.text, true};
    }
    FUZZ_CHECK(result.ok() && *result == expected.text,
               context + "\nexpected: " + expected.text + "\ngot: " +
                   (result.ok() ? qob::fuzz::Quoted(*result) : result.error().message()));
    return {expected.text};
  }

  FUZZ_CHECK(result.ok(), context + "\nsingle literal failed: " + result.error().message());
  const std::string& text = *result;
  const std::string detail = context + "\nliteral: " + qob::fuzz::Quoted(text);
  if (std::holds_alternative<qob::sql::Null>(v) || std::holds_alternative<qob::sql::NullBytes>(v)) {
    FUZZ_CHECK(text == "NULL", detail);
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    FUZZ_CHECK(text == std::to_string(*i), detail);
  } else if (const auto* u = std::get_if<uint64_t>(&v)) {
    FUZZ_CHECK(text == std::to_string(*u), detail);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    FUZZ_CHECK(text == (*b ? "1" : "0"), detail);
  } else if (const auto* d = std::get_if<double>(&v)) {
    if (std::isnan(*d)) {
      FUZZ_CHECK(text == "NaN", detail);
    } else if (std::isinf(*d)) {
      FUZZ_CHECK(text == (*d > 0 ? "+Inf" : "-Inf"), detail);
    } else {
      // Reads back as the very same 64 bits, negative zero included.
      char* end = nullptr;
      const double back = std::strtod(text.c_str(), &end);
      FUZZ_CHECK(end == text.c_str() + text.size() && std::memcmp(&back, d, sizeof back) == 0,
                 detail);
    }
  } else if (const auto* bytes = std::get_if<qob::sql::Bytes>(&v)) {
    FUZZ_CHECK(text == ByteList(bytes->data), detail);
  } else if (const auto* json = std::get_if<qob::sql::RawJSON>(&v)) {
    FUZZ_CHECK(Unquote(text, noBackslashEscapes) == json->data, detail);
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    FUZZ_CHECK(Unquote(text, noBackslashEscapes) == *s, detail);
  }
  return {text};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  qob::InterpolationSettings settings;
  settings.status = in.ConsumeIntegral<uint16_t>();
  const auto& locations = Locations();
  settings.loc = locations[in.ConsumeIntegralInRange<size_t>(0, locations.size() - 1)];
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      break;  // the default, 4 MiB
    case 1:
      settings.maxAllowedPacket = in.ConsumeIntegralInRange<int64_t>(-2, 80);
      break;
    case 2:
      settings.maxAllowedPacket = in.ConsumeIntegralInRange<int64_t>(0, 1000);
      break;
    default:
      settings.maxAllowedPacket = in.ConsumeIntegral<int64_t>();
      break;
  }
  // Mostly as many arguments as placeholders, so that the literals are reached; now and
  // then one more or one less.
  const bool shiftCount = in.ConsumeBool();
  const int countShift = shiftCount ? in.ConsumeIntegralInRange(-1, 1) : 0;
  const std::string query = in.ConsumeRandomLengthString(512);
  const auto placeholders = static_cast<int>(std::count(query.begin(), query.end(), '?'));
  const int argCount = std::clamp(placeholders + countShift, 0, 40);
  std::vector<qob::sql::Arg> args;
  for (int i = 0; i < argCount; ++i) args.push_back(MakeArg(in));

  const std::string context = "query: " + qob::fuzz::Quoted(query) +
                              "\nstatus: " + std::to_string(settings.status) +
                              " loc: " + settings.loc.name +
                              " maxAllowedPacket: " + std::to_string(settings.maxAllowedPacket);
  auto result = qob::interpolateParams(query, args, settings);

  if (argCount != placeholders) {
    FUZZ_CHECK(!result.ok() && result.error() == qob::sql::ErrSkip, context + "\ncount mismatch");
    return 0;
  }

  // Build the expected outcome from the text between the placeholders and the literals.
  std::string expected;
  expected.reserve(query.size());
  std::optional<std::string> expectedError;  // the year error's text, or "skip"
  size_t pos = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const size_t mark = query.find('?', pos);
    expected.append(query, pos, mark - pos);
    const Literal literal =
        CheckLiteral(args[i], settings, context + "\nargument " + std::to_string(i));
    if (literal.yearError) {
      expectedError = literal.text;
      break;
    }
    expected += literal.text;
    if (!std::holds_alternative<qob::sql::Null>(args[i].value()) &&
        static_cast<int64_t>(expected.size()) > settings.maxAllowedPacket) {
      expectedError = "skip";
      break;
    }
    pos = mark + 1;
  }

  if (expectedError) {
    FUZZ_CHECK(!result.ok(), context + "\nexpected failure: " + *expectedError);
    if (*expectedError == "skip") {
      FUZZ_CHECK(result.error() == qob::sql::ErrSkip,
                 context + "\ngot: " + result.error().message());
    } else {
      FUZZ_CHECK(result.error().message() == *expectedError,
                 context + "\ngot: " + result.error().message());
    }
    return 0;
  }
  expected.append(query, pos);
  FUZZ_CHECK(result.ok(), context + "\nunexpected failure: " + result.error().message());
  const std::string& out = *result;
  // The two plain properties first, so that a break names the simplest one.
  const size_t firstMark = query.find('?');
  FUZZ_CHECK(out.compare(0, firstMark, query, 0, firstMark) == 0 &&
                 out.size() >= std::min(firstMark, query.size()),
             context + "\noutput does not start with the text before the first placeholder");
  if (firstMark == std::string::npos) FUZZ_CHECK(out == query, context);
  FUZZ_CHECK(out == expected, context + "\nexpected: " + qob::fuzz::Quoted(expected) +
                                  "\ngot:      " + qob::fuzz::Quoted(out));
  return 0;
}
