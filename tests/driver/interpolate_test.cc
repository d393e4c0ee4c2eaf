/*
 * Runs interpolateParams over tables of statements, arguments and settings, and compares the
 * completed text or the error. One table holds the calls that succeed, the next those that decline
 * with ErrSkip, and the last test covers the year error that comes up when a time is written. The
 * settings vary the escaping style, the location and the packet limit, so the same argument can
 * give different text or be declined.
 */
#include "driver/detail/interpolate.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "absl/time/civil_time.h"

namespace qob::testing {
namespace {

// A failed load marks the test as failed but does not stop it; the zone is then UTC, so later
// mismatches in times may just follow from this one.
platform::Location Zone(const std::string& name) {
  platform::Location loc{name, {}};
  EXPECT_TRUE(absl::LoadTimeZone(name, &loc.zone)) << name;
  return loc;
}

// CivilSecond fills the fields left out with their lowest value, so UTCTime(2021, 12, 10) is
// midnight at the start of that day.
template <class... Fields>
absl::Time UTCTime(Fields... fields) {
  return absl::FromCivil(absl::CivilSecond(fields...), absl::UTCTimeZone());
}

TEST(InterpolateParams, CompletesStatements) {
  const platform::Location berlin = Zone("Europe/Berlin");
  const absl::Time evening = UTCTime(2021, 12, 10, 18, 2, 59);
  const InterpolationSettings plain;
  InterpolationSettings quotes;
  quotes.status = kStatusNoBackslashEscapes;
  InterpolationSettings inBerlin;
  inBerlin.loc = berlin;
  InterpolationSettings noRoom;
  noRoom.maxAllowedPacket = 0;
  InterpolationSettings tight;
  // SELECT "abc" is 7 + 5 = 12 characters, so it just fits here; the skip test below sets 11 and
  // the same statement is declined.
  tight.maxAllowedPacket = 12;

  struct Case {
    std::string_view query;
    std::vector<sql::Arg> args;
    // Refers to the settings declared above, which must outlive the table.
    const InterpolationSettings& settings;
    std::string_view want;
  };
  // The expected texts pin down the form of each kind of argument: booleans become 1 and 0, and
  // sql::Bytes becomes a bracketed list of decimal byte values, so "hi" gives [104 105]. The first
  // instant of year 1 in UTC becomes a zero date in single quotes, even when the location is
  // Berlin.
  const std::vector<Case> cases = {
      {"SELECT 1", {}, plain, "SELECT 1"},
      {"SELECT ?", {nullptr}, plain, "SELECT NULL"},
      {"?", {7}, plain, "7"},
      {"? ? ?",
       {-42, INT64_MIN, UINT64_MAX},
       plain,
       "-42 -9223372036854775808 18446744073709551615"},
      {"?,?", {true, false}, plain, "1,0"},
      {"?,?,?,?", {1e6, 0.5, 123456.0, -1.5e-5}, plain, "1e+06,0.5,123456,-1.5e-05"},
      {"?,?", {std::numeric_limits<double>::infinity(), std::nan("")}, plain, "+Inf,NaN"},
      {"?,?,?,?",
       {sql::Bytes{"hi"}, sql::Bytes{""}, sql::Bytes{std::string("\xff\0", 2)}, sql::NullBytes{}},
       plain,
       "[104 105],[],[255 0],NULL"},
      // Text and JSON, with each escaping variant.
      {"SELECT ?", {"O'Reilly"}, plain, "SELECT \"O\\'Reilly\""},
      {"?", {"a\"b\\c\nd"}, plain, "\"a\\\"b\\\\c\\nd\""},
      {"?", {"a\"b\\c'd"}, quotes, "\"a\"\"b\\c'd\""},
      {"?", {sql::RawJSON{"{\"k\":\"v\"}"}}, plain, "\"{\\\"k\\\":\\\"v\\\"}\""},
      {"?", {sql::RawJSON{"{\"k\":\"v\"}"}}, quotes, "\"{\"\"k\"\":\"\"v\"\"}\""},
      {"? = ?", {"", "Grüße"}, plain, "\"\" = \"Grüße\""},
      // Times: the wall clock of the connection's location, whatever zone they came in.
      {"?", {evening}, plain, "\"2021-12-10 18:02:59\""},
      {"?", {evening + absl::Milliseconds(500)}, plain, "\"2021-12-10 18:02:59.5\""},
      {"?", {UTCTime(2021, 12, 10)}, plain, "\"2021-12-10\""},
      {"?", {sql::Time{evening, berlin.zone}}, plain, "\"2021-12-10 18:02:59\""},
      {"?", {evening}, inBerlin, "\"2021-12-10 19:02:59\""},
      {"?,?",
       {UTCTime(1, 1, 1), sql::Time{UTCTime(1, 1, 1), berlin.zone}},
       inBerlin,
       "'0000-00-00','0000-00-00'"},
      // Absent arguments pass any limit; the check follows each argument, not the tail.
      {"SELECT ?, ?", {nullptr, nullptr}, noRoom, "SELECT NULL, NULL"},
      {"SELECT ? FROM a_long_table", {1}, tight, "SELECT 1 FROM a_long_table"},
      {"SELECT ?", {"abc"}, tight, "SELECT \"abc\""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto got = interpolateParams(tc.query, tc.args, tc.settings);
    // Stops here on an error, because *got below needs a value.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, tc.want);
  }
}

TEST(InterpolateParams, DeclinesWithSkip) {
  InterpolationSettings noRoom;
  noRoom.maxAllowedPacket = 0;
  InterpolationSettings tight;
  tight.maxAllowedPacket = 11;
  struct Case {
    std::string_view query;
    std::vector<sql::Arg> args;
    // Held by value, unlike in the table above, since some rows pass a temporary {}.
    InterpolationSettings settings;
  };
  // The first four rows have a number of question marks that differs from the number of arguments,
  // in both directions. The others have matching numbers but run into the packet limit.
  const std::vector<Case> cases = {
      {"SELECT ?, ?", {1}, {}},
      {"SELECT 1", {1}, {}},
      {"SELECT '?', ?", {1}, {}},  // a "?" inside quotes is a placeholder too
      {"SELECT ?", {nullptr, nullptr}, {}},
      {"SELECT ?", {1}, noRoom},
      {"SELECT ?, ?", {nullptr, 1}, noRoom},
      {"SELECT ?", {sql::NullBytes{}}, noRoom},  // an absent byte string is still measured
      {"SELECT ?", {"abc"}, tight},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto got = interpolateParams(tc.query, tc.args, tc.settings);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error() == sql::ErrSkip) << got.error();
  }
}

TEST(InterpolateParams, PassesTheYearErrorOn) {
  // One second into year 1 in UTC is still year 0 on the clocks of New York.
  InterpolationSettings newYork;
  newYork.loc = Zone("America/New_York");
  // The extra second matters: exactly 0001-01-01 00:00:00 UTC would be written as the zero date
  // and never reach the year check.
  const std::vector<sql::Arg> args = {UTCTime(1, 1, 1, 0, 0, 1)};
  auto got = interpolateParams("SELECT ?", args, newYork);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "year is not in the range [1, 9999]: 0");

  // The upper edge, with default settings: the first instant after the last year that is accepted.
  const std::vector<sql::Arg> far = {UTCTime(10000, 1, 1)};
  got = interpolateParams("SELECT ?", far, InterpolationSettings{});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "year is not in the range [1, 9999]: 10000");
}

}  // namespace
}  // namespace qob::testing
