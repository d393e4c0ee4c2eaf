/*
 * Checks how instants are written out in a time zone, how zones are found by name, and how date
 * and time texts are parsed. The formatting cases get their zones through the same lookup that the
 * location tests check, so a failing lookup shows up in both. The parsing cases flatten each
 * result into one string, which lets a single comparison cover the date, the time of day, the
 * nanoseconds and a refusal.
 */
#include "platform/time_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "absl/time/civil_time.h"
#include "platform/location.h"

namespace qob::testing {
namespace {

using platform::FullTimeText;
using platform::LoadLocation;
using platform::Local;
using platform::Location;
using platform::NowLocalText;
using platform::NowUTCText;
using platform::Result;
using platform::UTC;

// A failed lookup is recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value. UTC then stands in, so the caller's table can still be built and its other cases run.
absl::TimeZone Zone(const std::string& name) {
  const Result<Location> location = LoadLocation(name);
  EXPECT_TRUE(location.ok()) << name << ": " << location.error();
  return location.ok() ? location->zone : absl::UTCTimeZone();
}

// The fraction drops its trailing zeros and disappears when it is zero: 512300 microseconds give
// ".5123". The offset and abbreviation follow the date, so Berlin is +0100 CET in March and +0200
// CEST in July. St. John's checks an offset that is not a whole hour: 12:00 less 3:30 is 08:30.
// Years are padded to four digits after the sign, and longer ones are written in full.
TEST(FullTimeText, FieldsFractionOffsetAndAbbreviation) {
  const absl::TimeZone utc = absl::UTCTimeZone();
  const absl::Time instant = absl::FromCivil(absl::CivilSecond(2024, 3, 5, 13, 7, 9), utc);
  const struct {
    absl::Time t;
    absl::TimeZone zone;
    const char* text;
  } cases[] = {
      {instant + absl::Microseconds(512300), Zone("Europe/Berlin"),
       "2024-03-05 14:07:09.5123 +0100 CET"},
      {instant + absl::Microseconds(512300), utc, "2024-03-05 13:07:09.5123 +0000 UTC"},
      {instant, utc, "2024-03-05 13:07:09 +0000 UTC"},
      {instant + absl::Nanoseconds(1), utc, "2024-03-05 13:07:09.000000001 +0000 UTC"},
      {instant + absl::Milliseconds(100), utc, "2024-03-05 13:07:09.1 +0000 UTC"},
      {absl::FromCivil(absl::CivilSecond(2024, 7, 1, 12, 0, 0), utc), Zone("Europe/Berlin"),
       "2024-07-01 14:00:00 +0200 CEST"},
      {absl::FromCivil(absl::CivilSecond(2024, 1, 15, 12, 0, 0), utc), Zone("America/St_Johns"),
       "2024-01-15 08:30:00 -0330 NST"},
      {absl::FromCivil(absl::CivilSecond(5, 1, 2, 3, 4, 5), utc), utc,
       "0005-01-02 03:04:05 +0000 UTC"},
      {absl::FromCivil(absl::CivilSecond(-5, 1, 2, 3, 4, 5), utc), utc,
       "-0005-01-02 03:04:05 +0000 UTC"},
      {absl::FromCivil(absl::CivilSecond(12345, 12, 31, 23, 59, 59), utc), utc,
       "12345-12-31 23:59:59 +0000 UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FullTimeText(c.t, c.zone), c.text);
  }
}

TEST(FullTimeText, CurrentTimes) {
  // The fraction, when present, never ends in a zero; the monotonic reading always has
  // nine fraction digits.
  const std::string stamp = R"(-?\d{4,}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{0,8}[1-9])?)";
  // The abbreviation may be any run of non-space characters, because it depends on the zone of the
  // machine running the test.
  EXPECT_TRUE(
      std::regex_match(NowLocalText(), std::regex(stamp + R"( [+-]\d{4} \S+ m=\+\d+\.\d{9})")))
      << NowLocalText();
  // regex_match must cover the whole text, so a monotonic reading at the end of the UTC form would
  // fail here.
  EXPECT_TRUE(std::regex_match(NowUTCText(), std::regex(stamp + R"( \+0000 UTC)"))) << NowUTCText();
}

TEST(Location, Names) {
  EXPECT_EQ(UTC().name, "UTC");
  EXPECT_EQ(Local().name, "Local");
  for (const char* name : {"", "UTC"}) {
    const Result<Location> location = LoadLocation(name);
    ASSERT_TRUE(location.ok());
    // The empty name and "UTC" must give a location equal to the built-in one, not just a zone
    // with the same offset under another name.
    EXPECT_EQ(*location, UTC());
  }
  const Result<Location> local = LoadLocation("Local");
  ASSERT_TRUE(local.ok());
  // The name stays "Local" and is not replaced by that of the zone the machine is set to.
  EXPECT_EQ(local->name, "Local");

  const Result<Location> berlin = LoadLocation("Europe/Berlin");
  ASSERT_TRUE(berlin.ok()) << berlin.error();
  EXPECT_EQ(berlin->name, "Europe/Berlin");
}

TEST(Location, UnknownOrEscapingNamesFail) {
  // Each of the escaping names would find a real zone file if it reached the database.
  const std::string names[] = {
      "Nowhere/City",
      "Europe",
      "../zoneinfo/Europe/Berlin",
      "Europe/../Europe/Berlin",
      "/usr/share/zoneinfo/Europe/Berlin",
      "file:/usr/share/zoneinfo/UTC",
      std::string("Europe/Berlin\0x", 15),
  };
  // One name holds a zero byte and is built with an explicit length of 15: 13 characters, the zero
  // and "x". Cut at the zero it would be the valid "Europe/Berlin", so the lookup has to refuse it
  // by its full length. "Europe" alone is only the first part of zone names, not a zone.
  for (const std::string& name : names) {
    const Result<Location> location = LoadLocation(name);
    ASSERT_FALSE(location.ok()) << name;
    EXPECT_EQ(location.error().message(), "unknown time zone " + name);
  }
}

// What each form reads as, written back as "date|clock|nanos" ("-" for a missing part);
// "none" where the text is refused.
std::string Read(std::string_view text, platform::ZeroDate zero) {
  // The parser returns nothing for refused text. Otherwise the date and the clock are optional
  // separately, while the nanoseconds are always there and are 0 without a fraction. The clock is
  // a civil time too, so it prints with the placeholder day 1970-01-01.
  auto t = platform::ParseTimeText(text, zero);
  if (!t) return "none";
  std::string out = t->date ? absl::FormatCivilTime(*t->date) : "-";
  out += '|';
  out += t->clock ? absl::FormatCivilTime(*t->clock) : "-";
  return out + '|' + std::to_string(t->nanos);
}

// The zero argument decides what an all-zero date means: refused, or read as the first day of year
// 1. It does not make other impossible dates valid, as 2021-02-30 shows. A fraction needs one to
// nine digits and is scaled to nanoseconds, so ".5" is 500000000. The date and time may be joined
// by a space or a "T", and the seconds can't be left out.
TEST(ParseTimeText, DatesTimesOfDayAndBoth) {
  using platform::ZeroDate;
  struct Case {
    const char* text;
    ZeroDate zero;
    const char* read;
  };
  // clang-format off
  const Case cases[] = {
      {"2021-12-10", ZeroDate::kInvalid, "2021-12-10|-|0"},
      {"2021-12-10 18:02:59", ZeroDate::kInvalid, "2021-12-10|1970-01-01T18:02:59|0"},
      {"2021-12-10T18:02:59.5", ZeroDate::kInvalid, "2021-12-10|1970-01-01T18:02:59|500000000"},
      {"18:02:59.123456789", ZeroDate::kInvalid, "-|1970-01-01T18:02:59|123456789"},
      {"0000-00-00", ZeroDate::kInvalid, "none"},
      {"0000-00-00", ZeroDate::kFirstDay, "1-01-01|-|0"},  // the year as abseil writes it
      {"0000-00-00 00:00:00", ZeroDate::kFirstDay, "1-01-01|1970-01-01T00:00:00|0"},
      {"2021-02-30", ZeroDate::kFirstDay, "none"},
      {"24:00:00", ZeroDate::kInvalid, "none"},
      {"18:02:59.", ZeroDate::kInvalid, "none"},
      {"18:02:59.1234567890", ZeroDate::kInvalid, "none"},
      {"2021-12-10 18:02", ZeroDate::kInvalid, "none"},
      {"2021-12-10x18:02:59", ZeroDate::kInvalid, "none"},
      {" 2021-12-10", ZeroDate::kInvalid, "none"},
      {"", ZeroDate::kInvalid, "none"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(Read(c.text, c.zero), c.read) << c.text;
}

}  // namespace
}  // namespace qob::testing
