/*
 * Tests the helpers that build literals by appending to a string: the text of a time, room for
 * more bytes, and escaped text in two styles. Each buffer starts with some content, so a helper
 * that overwrote it instead of appending would be caught. The escape tests share one table, which
 * gives the expected result of both styles for each input.
 */
#include "driver/detail/literals.h"

#include <string>

#include <gtest/gtest.h>

#include "absl/time/civil_time.h"

namespace qob::testing {
namespace {

template <class... Fields>
absl::Time UTCTime(Fields... fields) {
  return absl::FromCivil(absl::CivilSecond(fields...), absl::UTCTimeZone());
}

TEST(AppendDateTime, WritesTheShortestOfTheThreeForms) {
  // Loaded in a lambda so that the zone can be const. ASSERT_TRUE would not compile in it, as that
  // macro returns without a value.
  const absl::TimeZone berlin = [] {
    absl::TimeZone z;
    EXPECT_TRUE(absl::LoadTimeZone("Europe/Berlin", &z));
    return z;
  }();
  struct Case {
    absl::Time t;
    absl::TimeZone zone;
    std::string_view want;
  };
  // Midnight gives the date alone, and a single nanosecond past it brings back the full form.
  // Trailing zeros of the fraction are dropped: 120000 ns is .000120000 and is written .00012.
  // Midnight is judged in the given zone: 22:00 UTC on 30 June is 00:00 on 1 July in Berlin, so
  // only the date is left.
  const Case cases[] = {
      {UTCTime(2021, 12, 10), absl::UTCTimeZone(), "2021-12-10"},
      {UTCTime(2021, 12, 10, 18, 2, 59), absl::UTCTimeZone(), "2021-12-10 18:02:59"},
      {UTCTime(2021, 12, 10, 0, 0, 0) + absl::Nanoseconds(1), absl::UTCTimeZone(),
       "2021-12-10 00:00:00.000000001"},
      {UTCTime(2021, 12, 10, 18, 2, 59) + absl::Nanoseconds(500000000), absl::UTCTimeZone(),
       "2021-12-10 18:02:59.5"},
      {UTCTime(2021, 12, 10, 18, 2, 59) + absl::Nanoseconds(123456789), absl::UTCTimeZone(),
       "2021-12-10 18:02:59.123456789"},
      {UTCTime(2021, 12, 10, 18, 2, 59) + absl::Nanoseconds(120000), absl::UTCTimeZone(),
       "2021-12-10 18:02:59.00012"},
      {UTCTime(1, 1, 1), absl::UTCTimeZone(), "0001-01-01"},
      {UTCTime(9999, 12, 31, 23, 59, 59) + absl::Nanoseconds(999999999), absl::UTCTimeZone(),
       "9999-12-31 23:59:59.999999999"},
      // The wall clock of the zone given, not of UTC.
      {UTCTime(2021, 12, 10, 23, 30, 0), berlin, "2021-12-11 00:30:00"},
      {UTCTime(2021, 6, 30, 22, 0, 0), berlin, "2021-07-01"},
  };
  for (const Case& tc : cases) {
    std::string buf = "x";
    // An sql::Error that converts to false means success.
    EXPECT_FALSE(appendDateTime(buf, tc.t, tc.zone));
    EXPECT_EQ(buf, "x" + std::string(tc.want));
  }
}

TEST(AppendDateTime, RefusesYearsOutsideFourDigitsAndLeavesTheBuffer) {
  // The first two rows lie directly outside the accepted range, whose first and last instants are
  // in the table above.
  const std::pair<absl::Time, std::string_view> cases[] = {
      {UTCTime(10000, 1, 1), "year is not in the range [1, 9999]: 10000"},
      {UTCTime(0, 12, 31, 23, 59, 59), "year is not in the range [1, 9999]: 0"},
      {UTCTime(-44, 3, 15), "year is not in the range [1, 9999]: -44"},
  };
  for (auto [t, message] : cases) {
    std::string buf = "keep";
    sql::Error err = appendDateTime(buf, t, absl::UTCTimeZone());
    EXPECT_EQ(err.message(), message);
    // The year has to be checked before anything is appended, so that a failed call leaves no
    // partial text behind.
    EXPECT_EQ(buf, "keep");
  }
}

// With 40 characters and a request for 30, the size becomes 40 + 30 = 70 and the capacity at least
// 2 * 40 + 30 = 110.
TEST(ReserveBuffer, GrowsOnceToTwiceTheLengthPlusTheRequest) {
  std::string buf(40, 'a');
  // Gives up spare capacity, so that the call below has to grow the string.
  buf.shrink_to_fit();
  reserveBuffer(buf, 30);
  EXPECT_EQ(buf.size(), 70u);
  EXPECT_GE(buf.capacity(), 110u);
  EXPECT_EQ(buf.substr(0, 40), std::string(40, 'a'));

  // Room enough already: the storage stays where it is.
  buf.resize(40);
  const char* storage = buf.data();
  // 40 + 60 = 100 fits into the 110 reserved before, so the data pointer must not change.
  reserveBuffer(buf, 60);
  EXPECT_EQ(buf.data(), storage);
  EXPECT_EQ(buf.size(), 100u);
}

using EscapeFn = void (*)(std::string&, std::string_view);

struct EscapeCase {
  std::string_view in;
  std::string_view backslash;
  std::string_view quotes;
};

// Inputs holding a zero byte need an explicit length, since a view made from a plain literal would
// end at that byte.
const EscapeCase kEscapes[] = {
    {"plain text", "plain text", "plain text"},
    {"", "", ""},
    {std::string_view("\0", 1), "\\0", std::string_view("\0", 1)},
    {"a\nb\rc\x1a", "a\\nb\\rc\\Z", "a\nb\rc\x1a"},
    {"O'Reilly", "O\\'Reilly", "O'Reilly"},
    {"say \"hi\"", "say \\\"hi\\\"", "say \"\"hi\"\""},
    {"back\\slash", "back\\\\slash", "back\\slash"},
    {"\"\"\"", "\\\"\\\"\\\"", "\"\"\"\"\"\""},  // the worst case doubles the length
    {"Grüße \xff\t", "Grüße \xff\t", "Grüße \xff\t"},
};

// The seven are the zero byte, newline, carriage return, 0x1a, single quote, double quote and
// backslash. Other bytes, such as tab or 0xff, pass unchanged.
TEST(Escape, BackslashVariantsEscapeTheSevenBytes) {
  for (EscapeFn escape : {escapeBytesBackslash, escapeStringBackslash}) {
    for (const EscapeCase& tc : kEscapes) {
      std::string buf = "pre:";
      escape(buf, tc.in);
      EXPECT_EQ(buf, "pre:" + std::string(tc.backslash)) << tc.in;
    }
  }
}

// Backslashes, single quotes and control bytes stay as they are in this style. Three double quotes
// become six.
TEST(Escape, QuoteVariantsOnlyDoubleDoubleQuotes) {
  for (EscapeFn escape : {escapeBytesQuotes, escapeStringQuotes}) {
    for (const EscapeCase& tc : kEscapes) {
      std::string buf = "pre:";
      escape(buf, tc.in);
      EXPECT_EQ(buf, "pre:" + std::string(tc.quotes)) << tc.in;
    }
  }
}

}  // namespace
}  // namespace qob::testing
