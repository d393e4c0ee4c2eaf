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

absl::TimeZone Zone(const std::string& name) {
  const Result<Location> location = LoadLocation(name);
  EXPECT_TRUE(location.ok()) << name << ": " << location.error();
  return location.ok() ? location->zone : absl::UTCTimeZone();
}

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
  EXPECT_TRUE(
      std::regex_match(NowLocalText(), std::regex(stamp + R"( [+-]\d{4} \S+ m=\+\d+\.\d{9})")))
      << NowLocalText();
  EXPECT_TRUE(std::regex_match(NowUTCText(), std::regex(stamp + R"( \+0000 UTC)"))) << NowUTCText();
}

TEST(Location, Names) {
  EXPECT_EQ(UTC().name, "UTC");
  EXPECT_EQ(Local().name, "Local");
  for (const char* name : {"", "UTC"}) {
    const Result<Location> location = LoadLocation(name);
    ASSERT_TRUE(location.ok());
    EXPECT_EQ(*location, UTC());
  }
  const Result<Location> local = LoadLocation("Local");
  ASSERT_TRUE(local.ok());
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
  for (const std::string& name : names) {
    const Result<Location> location = LoadLocation(name);
    ASSERT_FALSE(location.ok()) << name;
    EXPECT_EQ(location.error().message(), "unknown time zone " + name);
  }
}

}  // namespace
}  // namespace qob::testing
