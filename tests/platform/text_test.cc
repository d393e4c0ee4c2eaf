// The small text conversions: floats, durations, URL query components, integers and
// host:port addresses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/duration.h"
#include "platform/float_text.h"
#include "platform/host_port.h"
#include "platform/numbers.h"
#include "platform/url_query.h"

namespace qob::testing {
namespace {

using platform::AppendFloat;
using platform::DurationText;
using platform::FloatText;
using platform::HostPort;
using platform::ParseDuration;
using platform::ParseInt;
using platform::QueryEscape;
using platform::QueryUnescape;
using platform::Result;
using platform::SplitHostPort;

using std::chrono::nanoseconds;

// The expected digits are the fewest that read back as the same double: 0.1 + 0.2 needs 17 of
// them, and 1.1f widened to double shows the float's rounding error. 0.0001 and 123456.5 stay in
// plain form, while 1e-5 and 1e6 switch to an exponent, which has a sign and at least two digits.
TEST(FloatText, ShortestForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2, "2"},
      {0.5, "0.5"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {123456, "123456"},
      {123456.5, "123456.5"},
      {100, "100"},
      {-2.25, "-2.25"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1.23456789e8, "1.23456789e+08"},
      {1.5e-5, "1.5e-05"},
      {1e-5, "1e-05"},
      {-1e21, "-1e+21"},
      {0, "0"},
      {-0.0, "-0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {static_cast<double>(1.1f), "1.100000023841858"},
      {std::nan(""), "NaN"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
  };
  // Comparing texts instead of numbers lets the table hold NaN, which is equal to nothing, and
  // tell -0 from 0, which compare equal as doubles.
  for (const auto& c : cases) {
    EXPECT_EQ(FloatText(c.value), c.text) << c.text;
  }
  // AppendFloat has to add to what the string already holds, so the "x=" prefix must survive.
  std::string out = "x=";
  AppendFloat(out, 0.5);
  EXPECT_EQ(out, "x=0.5");
}

// A duration is a sum of number and unit pairs in whatever order they come: "10.5s4m" is 10.5 s +
// 240 s = 250.5 s. One leading sign covers the whole sum, so "-2m3.4s" is -(120 + 3.4) s and not
// -120 + 3.4. A bare zero needs no unit, and a number may lack digits on one side of its point.
// Both Unicode spellings of the micro sign, U+00B5 and U+03BC, are accepted.
TEST(Duration, ParsesTheStandardGrammar) {
  const struct {
    const char* text;
    int64_t nanos;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"5s", 5'000'000'000},
      {"+5s", 5'000'000'000},
      {"-5s", -5'000'000'000},
      {"1.5s", 1'500'000'000},
      {"5.s", 5'000'000'000},
      {".5s", 500'000'000},
      {"-.5s", -500'000'000},
      {"1.004s", 1'004'000'000},
      {"100.00100s", 100'001'000'000},
      {"7ns", 7},
      {"11us", 11'000},
      {"12\u00b5s", 12'000},
      {"12\u03bcs", 12'000},
      {"13ms", 13'000'000},
      {"15m", 900'000'000'000},
      {"16h", 57'600'000'000'000},
      {"1m30s", 90'000'000'000},
      {"10.5s4m", 250'500'000'000},
      {"-2m3.4s", -123'400'000'000},
      {"1h2m3s4ms5us6ns", 3'723'004'005'006},
      {"1.5h", 5'400'000'000'000},
      // Fraction digits below a nanosecond are cut off, not rounded.
      {"1.0000000019s", 1'000'000'001},
      {"0.000000000999999999999999999999s", 0},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
      {"2562047h47m16.854775807s", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    const Result<nanoseconds> parsed = ParseDuration(c.text);
    // ASSERT leaves the test on a failed parse, so the value below is read only from a result that
    // has one.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->count(), c.nanos) << c.text;
  }
}

// The message depends on where parsing stops. A number without digits is an invalid duration, and
// a number followed directly by the end or by another point lacks its unit, as in "1.2.3s" after
// 1.2. A unit runs up to the next digit or point, which is why "1s-2s" reports "s-" and "1 s"
// reports the space as part of the unit. Overflow counts as invalid too: 3000000h is 1.08e19 ns,
// above the limit of about 9.22e18.
TEST(Duration, RejectsWithTheReason) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"+.s", "time: invalid duration \"+.s\""},
      {"1s.", "time: invalid duration \"1s.\""},
      {"1s-2s", "time: unknown unit \"s-\" in duration \"1s-2s\""},
      {"3", "time: missing unit in duration \"3\""},
      {"1.5s2", "time: missing unit in duration \"1.5s2\""},
      {"1.2.3s", "time: missing unit in duration \"1.2.3s\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"1 s", "time: unknown unit \" s\" in duration \"1 s\""},
      {"3\xffs", "time: unknown unit \"\\xffs\" in duration \"3\\xffs\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"99999999999999999999999s", "time: invalid duration \"99999999999999999999999s\""},
  };
  for (const auto& c : cases) {
    const Result<nanoseconds> parsed = ParseDuration(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // The whole message is compared, so the quoting counts as well: the raw byte 0xFF must appear
    // as the four characters \xff.
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

// Below a second the text uses one unit, the largest that leaves a whole part above zero: 1'100 ns
// is 1.1 of the micro unit. From a second up it is split into hours, minutes and seconds, and once
// a larger unit appears the smaller ones stay even at zero, as in "2h0m0s". For example,
// 245'001'000'000 ns is 4 minutes (240 s) with 5.001 s left. The smallest value has a magnitude of
// 2^63, one more than int64_t can hold, so neither direction can go through a positive int64_t.
TEST(Duration, TextReadsBackAsTheSameDuration) {
  const struct {
    int64_t nanos;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {7, "7ns"},
      {1'100, "1.1\u00b5s"},
      {20'000, "20\u00b5s"},
      {1'500'000, "1.5ms"},
      {500'000'000, "500ms"},
      {1'500'000'000, "1.5s"},
      {-1'500'000'000, "-1.5s"},
      {90'000'000'000, "1m30s"},
      {245'001'000'000, "4m5.001s"},
      {480'000'000'001, "8m0.000000001s"},
      {7'200'000'000'000, "2h0m0s"},
      {3'600'500'000'000, "1h0m0.5s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationText(nanoseconds(c.nanos)), c.text);
    const Result<nanoseconds> back = ParseDuration(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(back->count(), c.nanos) << c.text;
  }
}

// Letters, digits and "-_.~" pass unchanged, a space becomes "+", and the other characters tried
// here become a percent sign with two uppercase hex digits for each UTF-8 byte. U+263A is three
// bytes long and so turns into "%E2%98%BA".
TEST(UrlQuery, Escape) {
  EXPECT_EQ(QueryEscape(""), "");
  EXPECT_EQ(QueryEscape("azAZ09-_.~"), "azAZ09-_.~");
  EXPECT_EQ(QueryEscape("one two"), "one+two");
  EXPECT_EQ(QueryEscape("Europe/Berlin"), "Europe%2FBerlin");
  EXPECT_EQ(QueryEscape(" ?&=#+%!<>\"{}|\\^[]`\u263a\t:/@$'()*,;"),
            "+%3F%26%3D%23%2B%25%21%3C%3E%22%7B%7D%7C%5C%5E%5B%5D%60%E2%98%BA%09%3A%2F%40%24%27"
            "%28%29%2A%2C%3B");
}

// Hex digits are read in either case and "+" turns back into a space. The error quotes at most
// three characters, starting at the percent sign that failed: "%zzzzz" gives "%zz", and "123%45%6"
// gives "%6" because "%45" was valid. In "%%41" the first percent sign takes the next two
// characters as its digits, so the valid "%41" after it does not help.
TEST(UrlQuery, Unescape) {
  const struct {
    const char* text;
    const char* decoded;  // null when it fails
    const char* message;
  } cases[] = {
      {"", "", ""},
      {"abc", "abc", ""},
      {"a+b%20c", "a b c", ""},
      {"%4a%4A%2f", "JJ/", ""},
      {"%", nullptr, "invalid URL escape \"%\""},
      {"x%a", nullptr, "invalid URL escape \"%a\""},
      {"%zzzzz", nullptr, "invalid URL escape \"%zz\""},
      {"123%45%6", nullptr, "invalid URL escape \"%6\""},
      {"%%41", nullptr, "invalid URL escape \"%%4\""},
      {"%\n1", nullptr, "invalid URL escape \"%\\x0a1\""},
  };
  for (const auto& c : cases) {
    const Result<std::string> decoded = QueryUnescape(c.text);
    if (c.decoded) {
      ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
      EXPECT_EQ(*decoded, c.decoded);
    } else {
      ASSERT_FALSE(decoded.ok()) << c.text;
      EXPECT_EQ(decoded.error().message(), c.message);
    }
  }
}

// The bytes include zero, so the length must come from the std::string and not from a terminator.
// A literal "+" must be escaped on the way out, or it would come back as a space.
TEST(UrlQuery, EveryByteSurvivesTheRoundTrip) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const Result<std::string> back = QueryUnescape(QueryEscape(bytes));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, bytes);
}

// The width in bits sets a two's complement range: 8 bits take -128 but refuse 128. Syntax is
// judged before range, so "99999999999999999999x" is a syntax error although its digits overflow
// first; a parser must look at the rest of the text before it reports overflow. Only decimal is
// read: "007" is 7, while "0x10" and "1_000" are refused.
TEST(ParseInt, ValuesAndErrors) {
  const struct {
    const char* text;
    int bits;
    int64_t value;
    const char* error;  // null when it parses
  } cases[] = {
      {"0", 64, 0, nullptr},
      {"-17", 64, -17, nullptr},
      {"+17", 64, 17, nullptr},
      {"007", 64, 7, nullptr},
      {"9223372036854775807", 64, std::numeric_limits<int64_t>::max(), nullptr},
      {"-9223372036854775808", 64, std::numeric_limits<int64_t>::min(), nullptr},
      {"2147483647", 32, 2147483647, nullptr},
      {"-2147483648", 32, -2147483648LL, nullptr},
      {"-128", 8, -128, nullptr},
      {"9223372036854775808", 64, 0, "value out of range"},
      {"-9223372036854775809", 64, 0, "value out of range"},
      {"18446744073709551616", 64, 0, "value out of range"},
      {"2147483648", 32, 0, "value out of range"},
      {"-2147483649", 32, 0, "value out of range"},
      {"128", 8, 0, "value out of range"},
      {"", 64, 0, "invalid syntax"},
      {"-", 64, 0, "invalid syntax"},
      {"+-1", 64, 0, "invalid syntax"},
      {" 1", 64, 0, "invalid syntax"},
      {"1_000", 64, 0, "invalid syntax"},
      {"0x10", 64, 0, "invalid syntax"},
      {"99999999999999999999x", 64, 0, "invalid syntax"},
  };
  for (const auto& c : cases) {
    // The result is an int64_t whatever the width asked for; the bits argument only narrows the
    // values accepted.
    const Result<int64_t> parsed = ParseInt(c.text, c.bits);
    if (!c.error) {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, c.value);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error().message(), "parsing \"" + std::string(c.text) + "\": " + c.error);
    }
  }
}

// Brackets around a host are removed, and they are what allows colons inside it. Host and port may
// each be empty, but the colon between them must be there.
TEST(SplitHostPort, Addresses) {
  const struct {
    const char* address;
    const char* host;
    const char* port;
  } good[] = {
      {"localhost:5461", "localhost", "5461"},
      {"127.0.0.1:80", "127.0.0.1", "80"},
      {"[::1]:80", "::1", "80"},
      {"[fe80::1%lo0]:80", "fe80::1%lo0", "80"},
      {":80", "", "80"},
      {"[]:80", "", "80"},
      {"localhost:", "localhost", ""},
  };
  for (const auto& c : good) {
    const Result<HostPort> split = SplitHostPort(c.address);
    ASSERT_TRUE(split.ok()) << c.address << ": " << split.error();
    EXPECT_EQ(split->host, c.host);
    EXPECT_EQ(split->port, c.port);
  }

  // A bare IPv6 address is refused because its own colons can't be told from the one before the
  // port. After a closing bracket the colon must follow at once, so "[::1]x:80" and "[::1]]:80"
  // both count as having no port. The address stands before the reason unless it is empty. In the
  // message for "[::1]:80:", the first of the two colons belongs to the address and the second
  // separates the reason.
  const struct {
    const char* address;
    const char* message;
  } bad[] = {
      {"", "missing port in address"},
      {"localhost", "address localhost: missing port in address"},
      {"[::1]", "address [::1]: missing port in address"},
      {"[::1]x:80", "address [::1]x:80: missing port in address"},
      {"[::1]]:80", "address [::1]]:80: missing port in address"},
      {"::1", "address ::1: too many colons in address"},
      {"fe80::1:80", "address fe80::1:80: too many colons in address"},
      {"[::1]:80:", "address [::1]:80:: too many colons in address"},
      {"[localhost:80", "address [localhost:80: missing ']' in address"},
      {"[::[1]:80", "address [::[1]:80: unexpected '[' in address"},
      {"x[y:80", "address x[y:80: unexpected '[' in address"},
      {"localhost]:80", "address localhost]:80: unexpected ']' in address"},
  };
  for (const auto& c : bad) {
    const Result<HostPort> split = SplitHostPort(c.address);
    ASSERT_FALSE(split.ok()) << c.address;
    EXPECT_EQ(split.error().message(), c.message);
  }
}

}  // namespace
}  // namespace qob::testing
