// Column values into application buffers: the standard outcomes of each conversion.

#include "odbc/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "absl/time/civil_time.h"

namespace qob::odbc {
namespace {

// Checks how column values reach ODBC application buffers along two paths. ConvertFixed writes a
// fixed-size C value in one call, while Pieces is started with a value and then hands out its
// text, over several Write calls when the buffer is small. Both write through a Target and report
// an Outcome. The column type is passed beside the value because the same int64_t or sql::Time
// reads differently under another type name.
const TypeInfo& Type(const char* name) { return TypeNamed(name, std::nullopt); }

// UTC serves both to build the instant and as the value's own zone, so the civil fields do not
// depend on the machine's zone. Nanoseconds are added separately because a CivilSecond holds none.
sql::Value Utc(absl::CivilSecond civil, int64_t nanos = 0) {
  return sql::Time{absl::FromCivil(civil, absl::UTCTimeZone()) + absl::Nanoseconds(nanos),
                   absl::UTCTimeZone()};
}

// Converts into a fixed-size C type; gives the outcome and the bytes written.
template <class T>
std::pair<Outcome, T> Fixed(const sql::Value& value, const char* type, SQLSMALLINT cType) {
  // Zeroed so that the returned value is defined even when the conversion writes nothing.
  T out{};
  SQLLEN indicator = 0;
  Outcome outcome = ConvertFixed(value, Type(type), Target{cType, &out, 0, &indicator});
  return {outcome, out};
}

// The value the first bytes of `raw` hold as `cType`, which is stored little-endian.
int64_t ReadBack(int64_t raw, SQLSMALLINT cType) {
  const struct {
    SQLSMALLINT cType;
    int bits;
    bool isSigned;
  } kWidths[] = {{SQL_C_STINYINT, 8, true},
                 {SQL_C_USHORT, 16, false},
                 {SQL_C_SSHORT, 16, true},
                 {SQL_C_SLONG, 32, true}};
  for (const auto& width : kWidths) {
    if (width.cType != cType) continue;
    // Keeps only the bytes the C type owns, then restores the sign by hand. For SQL_C_SLONG
    // holding -2 the low 32 bits are 4294967294; the top bit is set, so 2^32 is subtracted and -2
    // comes back.
    const uint64_t value = static_cast<uint64_t>(raw) & ((uint64_t{1} << width.bits) - 1);
    const bool negative = width.isSigned && (value >> (width.bits - 1)) != 0;
    return negative ? static_cast<int64_t>(value) - (int64_t{1} << width.bits)
                    : static_cast<int64_t>(value);
  }
  // 64-bit types must stay out of the table, since shifting by 64 is undefined; they fill raw
  // completely anyway. A narrower signed type needs a row, or its negative values would read back
  // as large positive ones.
  return raw;
}

TEST(ConvertTest, IntegersKeepTheirRangeAndDropOnlyFractions) {
  struct Case {
    sql::Value value;
    const char* type;
    SQLSMALLINT cType;
    Outcome outcome;
    int64_t expected;  // read back as the C type's value
  };
  // The rows sit at the edges: 127 is the last value a signed byte holds, and 1e19 lies above the
  // int64_t maximum of about 9.22e18. Fractions are cut toward zero, so -2.75 gives -2, not -3.
  const Case cases[] = {
      {int64_t{127}, "INT64", SQL_C_STINYINT, Outcome::kOk, 127},
      {int64_t{128}, "INT64", SQL_C_STINYINT, Outcome::kOutOfRange, 0},
      {int64_t{-1}, "INT64", SQL_C_UTINYINT, Outcome::kOutOfRange, 0},
      {int64_t{65535}, "INT64", SQL_C_USHORT, Outcome::kOk, 65535},
      {2.75, "FLOAT64", SQL_C_SLONG, Outcome::kFractionTruncated, 2},
      {-2.75, "FLOAT64", SQL_C_SLONG, Outcome::kFractionTruncated, -2},
      {1e19, "FLOAT64", SQL_C_SBIGINT, Outcome::kOutOfRange, 0},
      {std::string(" 42 "), "STRING", SQL_C_SSHORT, Outcome::kOk, 42},
      {std::string("4x"), "STRING", SQL_C_SSHORT, Outcome::kInvalidText, 0},
      {true, "BOOL", SQL_C_SLONG, Outcome::kOk, 1},
      {sql::Bytes{"ab"}, "BYTEARRAY", SQL_C_SLONG, Outcome::kUnsupported, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cType << " from " << c.value.index());
    int64_t raw = 0;
    SQLLEN indicator = 0;
    Outcome outcome = ConvertFixed(c.value, Type(c.type), Target{c.cType, &raw, 0, &indicator});
    EXPECT_EQ(outcome, c.outcome);
    // For an outcome that counts as an error the buffer is not compared, so the 0 in such a row is
    // only a filler.
    if (Describe(outcome).error) continue;
    EXPECT_EQ(ReadBack(raw, c.cType), c.expected);
  }
}

TEST(ConvertTest, Uint64ValuesComeBackUnsigned) {
  const sql::Value allBits = int64_t{-1};  // the driver's reading of 2^64 - 1
  auto [outcome, value] = Fixed<uint64_t>(allBits, "UINT64", SQL_C_UBIGINT);
  EXPECT_EQ(outcome, Outcome::kOk);
  EXPECT_EQ(value, UINT64_MAX);
  EXPECT_EQ((Fixed<int64_t>(allBits, "UINT64", SQL_C_SBIGINT).first), Outcome::kOutOfRange);

  Pieces pieces;
  char text[32];
  SQLLEN length = 0;
  // The text path has to honour the column type too; read as signed, the same value would print as
  // -1.
  ASSERT_EQ(pieces.Start(allBits, Type("UINT64"), SQL_C_CHAR), Outcome::kOk);
  EXPECT_EQ(pieces.Write(Target{SQL_C_CHAR, text, sizeof text, &length}), Outcome::kOk);
  EXPECT_STREQ(text, "18446744073709551615");
}

TEST(ConvertTest, BitsAndFloats) {
  EXPECT_EQ((Fixed<unsigned char>(int64_t{1}, "INT64", SQL_C_BIT)),
            std::make_pair(Outcome::kOk, static_cast<unsigned char>(1)));
  // 0.5 is cut to 0 and reported as a truncation, whereas 2 has no bit value at all and is
  // refused.
  EXPECT_EQ((Fixed<unsigned char>(0.5, "FLOAT64", SQL_C_BIT)),
            std::make_pair(Outcome::kFractionTruncated, static_cast<unsigned char>(0)));
  EXPECT_EQ((Fixed<unsigned char>(int64_t{2}, "INT64", SQL_C_BIT).first), Outcome::kOutOfRange);
  EXPECT_EQ((Fixed<float>(1e300, "FLOAT64", SQL_C_FLOAT).first), Outcome::kOutOfRange);
  EXPECT_EQ((Fixed<double>(std::string("1.5e3"), "STRING", SQL_C_DOUBLE)),
            std::make_pair(Outcome::kOk, 1500.0));
}

TEST(ConvertTest, TimesByTheirColumnsType) {
  const sql::Value stamp = Utc(absl::CivilSecond(2021, 12, 10, 18, 2, 59), 500000000);
  auto [dateOutcome, date] = Fixed<SQL_DATE_STRUCT>(stamp, "TIMESTAMP", SQL_C_TYPE_DATE);
  EXPECT_EQ(dateOutcome, Outcome::kFractionTruncated);  // the time of day is dropped
  EXPECT_EQ(date.day, 10);
  auto [timeOutcome, time] = Fixed<SQL_TIME_STRUCT>(stamp, "TIMESTAMP", SQL_C_TYPE_TIME);
  EXPECT_EQ(timeOutcome, Outcome::kFractionTruncated);  // so is the fraction
  EXPECT_EQ(time.hour, 18);
  auto [tsOutcome, ts] = Fixed<SQL_TIMESTAMP_STRUCT>(std::string("2020-02-29 01:02:03.25"),
                                                     "STRING", SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(tsOutcome, Outcome::kOk);
  // The fraction field counts nanoseconds, so .25 s is 250000000.
  EXPECT_EQ(ts.fraction, 250000000u);
  // An impossible date is refused, not rolled over into March.
  EXPECT_EQ((Fixed<SQL_DATE_STRUCT>(std::string("2021-02-30"), "STRING", SQL_C_TYPE_DATE).first),
            Outcome::kInvalidText);

  struct Case {
    sql::Value value;
    const char* type;
    const char* text;
  };
  // All three values are sql::Time; the column type decides which part is printed. TIME ignores
  // the odd year -1 date, and TIMESTAMP prints half a second as .5 without trailing zeros.
  const Case texts[] = {
      {stamp, "TIMESTAMP", "2021-12-10 18:02:59.5"},
      {Utc(absl::CivilSecond(2021, 12, 31, 0, 0, 0)), "DATE", "2021-12-31"},
      {Utc(absl::CivilSecond(-1, 11, 30, 13, 5, 9)), "TIME", "13:05:09"},
  };
  for (const Case& c : texts) {
    Pieces pieces;
    char text[40];
    SQLLEN length = 0;
    ASSERT_EQ(pieces.Start(c.value, Type(c.type), SQL_C_CHAR), Outcome::kOk);
    EXPECT_EQ(pieces.Write(Target{SQL_C_CHAR, text, sizeof text, &length}), Outcome::kOk);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(ConvertTest, TextIsCutOnlyWhereTheStandardAllows) {
  struct Case {
    sql::Value value;
    const char* type;
    SQLLEN capacity;
    Outcome outcome;
    const char* text;
  };
  // Capacity includes the terminator: 4 leaves room for "abc", and 12345 would need 6. The
  // timestamp's 20 holds exactly the 19 characters up to the seconds, so only its fraction is
  // lost.
  const Case cases[] = {
      {std::string("abcdef"), "STRING", 4, Outcome::kTruncated, "abc"},
      {sql::Bytes{"\x01\xab"}, "BYTEARRAY", 5, Outcome::kOk, "01AB"},  // bytes as hex
      {int64_t{12345}, "INT64", 5, Outcome::kOutOfRange, ""},          // digits never cut
      {0.125, "FLOAT64", 4, Outcome::kTruncated, "0.1"},               // fraction digits may be
      {Utc(absl::CivilSecond(2021, 1, 2, 3, 4, 5), 600000000), "TIMESTAMP", 20, Outcome::kTruncated,
       "2021-01-02 03:04:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Pieces pieces;
    // Zeroed so that a refused value, which has no text to give, still compares as an empty
    // string.
    char text[40] = {};
    SQLLEN length = 0;
    ASSERT_EQ(pieces.Start(c.value, Type(c.type), SQL_C_CHAR), Outcome::kOk);
    EXPECT_EQ(pieces.Write(Target{SQL_C_CHAR, text, c.capacity, &length}), c.outcome);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(ConvertTest, WideTextComesInPiecesOfWholeUnits) {
  const std::string text = "a€𝄞b";  // 1, 1 and 2 UTF-16 units, then 1
  Pieces pieces;
  ASSERT_EQ(pieces.Start(text, Type("STRING"), SQL_C_WCHAR), Outcome::kOk);
  std::u16string read;
  SQLWCHAR buffer[3];
  SQLLEN left = 0;
  Outcome outcome;
  do {
    // Five bytes hold two whole 2-byte units, one of them the terminator, so each call passes on a
    // single unit. The surrogate pair therefore spans two calls, and the five units take five
    // calls, the last of which returns kOk.
    outcome = pieces.Write(Target{SQL_C_WCHAR, buffer, 5, &left});  // an odd capacity
    // Relies on each piece being terminated, the truncated ones included; without that the loop
    // would run past the buffer.
    for (SQLWCHAR* unit = buffer; *unit != 0; ++unit) read += static_cast<char16_t>(*unit);
  } while (outcome == Outcome::kTruncated);
  EXPECT_EQ(outcome, Outcome::kOk);
  EXPECT_TRUE(pieces.Done());
  EXPECT_EQ(read, u"a€𝄞b");
}

TEST(ConvertTest, NullNeedsAnIndicator) {
  EXPECT_EQ(WriteNull(Target{SQL_C_SLONG, nullptr, 0, nullptr}), Outcome::kNoIndicator);
  // Starts at 0 so that the check below proves SQL_NULL_DATA was written. The data pointer stays
  // null in both calls: a NULL needs only the indicator.
  SQLLEN indicator = 0;
  EXPECT_EQ(WriteNull(Target{SQL_C_SLONG, nullptr, 0, &indicator}), Outcome::kOk);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
}

}  // namespace
}  // namespace qob::odbc
