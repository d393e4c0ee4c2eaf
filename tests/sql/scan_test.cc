// Rows::Scan's conversions from every value kind into every holder kind, as one table.

#include <gtest/gtest.h>

#include <sstream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "absl/time/time.h"
#include "tests/support/fake_driver.h"

namespace qob::testing {
namespace {

// Every kind of holder Scan takes; a type that cannot hold a column does not compile.
static_assert(sql::ScanHolder<int> && sql::ScanHolder<long long> && sql::ScanHolder<int32_t> &&
              sql::ScanHolder<unsigned> && sql::ScanHolder<float> &&
              sql::ScanHolder<std::optional<int>> && sql::ScanHolder<std::optional<uint8_t>> &&
              sql::ScanHolder<std::string_view> && sql::ScanHolder<sql::RawBytes> &&
              sql::ScanHolder<sql::Value>);
// A pointer would leave open who owns the value, and an optional Value would have two ways to say
// NULL, as a Value can hold NULL itself.
static_assert(!sql::ScanHolder<char> && !sql::ScanHolder<const int> &&
              !sql::ScanHolder<std::vector<int>> && !sql::ScanHolder<int*> &&
              !sql::ScanHolder<std::optional<sql::Value>>);

// Turns the holder's type into a run-time value, so that one table can mix types. A new entry also
// needs a case in ScanTest::Scan. The order gives the number shown in failure traces, counted from
// zero: OptBool is 0 and Int is 7.
enum class Holder {
  OptBool,
  OptInt,
  OptDouble,
  OptString,
  OptTime,
  Raw,
  Bool,
  Int,
  Double,
  String,
  Time,
  // Narrower and wider holders, each range-checked.
  Int8,
  OptInt32,
  Uint32,
  Uint64,
  Float,
  View,
};

// The Text overloads turn whatever a holder contains into a string for the table to compare. This
// one is no template, so it wins over the arithmetic template for bool and gives "true" where a
// stream would give 1.
std::string Text(bool b) { return b ? "true" : "false"; }
template <class N>
requires std::is_arithmetic_v<N> std::string Text(N n) {
  // A stream writes floating-point numbers with six significant digits by default. That is enough
  // for the values in the table, such as 1.5 and -1000, but a longer one would be rounded before
  // it is compared.
  std::ostringstream out;
  out << +n;  // a number, also when N is a character type
  return out.str();
}
std::string Text(const std::string& s) { return s; }
// Copies the characters, so the result stays valid after the rows that the view points into have
// closed.
std::string Text(std::string_view s) { return std::string(s); }
std::string Text(const sql::Time& t) {
  // `%E*S` writes as many fractional digits as the time needs, so 1500 milliseconds give "01.5".
  // This is the test's own format; the text Scan makes for a string holder also has the offset,
  // "+0000 UTC".
  return absl::FormatTime("%Y-%m-%d %H:%M:%E*S %Z", t.instant, t.zone);
}
// Must follow the overloads above: for types such as bool or std::string, the inner call finds
// only what is declared before this template.
template <class T>
std::string Text(const std::optional<T>& held) {
  return held ? Text(*held) : "null";
}

class ScanTest : public ::testing::Test {
 protected:
  // What scanning `value` into a holder of kind H left in it, or "error: " and why not.
  template <class H>
  std::string ScanInto(const sql::Value& value) {
    // Each conversion gets a fresh result of one row and one column holding just this value, so no
    // case depends on the one before.
    backend->results[0] = Table{.columns = {"x"}, .types = {"ANY"}, .rows = {{value}}};
    auto rows = db.Query("SELECT x");
    if (!rows.ok() || !rows->Next()) return "query failed";
    // Value-initialized, so plain numbers start at zero and optionals start empty instead of
    // holding garbage.
    H holder{};
    if (sql::Error err = rows->Scan(holder)) {
      // Every case scans the same column, so the common prefix is cut to keep the table short. A
      // message without the prefix is returned whole, which makes the mismatch visible in the
      // failure.
      const std::string prefix = "sql: Scan error on column index 0, name \"x\": ";
      const std::string& message = err.message();
      return "error: " + (message.starts_with(prefix) ? message.substr(prefix.size()) : message);
    }
    // The text is made while `rows` is still open. For view holders this order matters, because
    // their bytes belong to the current row.
    return Text(holder);
  }

  std::string Scan(const sql::Value& value, Holder holder) {
    // Without a default label the compiler can warn when an enumerator has no case. The return
    // after the switch covers a value outside the enumeration.
    switch (holder) {
      case Holder::OptBool:
        return ScanInto<std::optional<bool>>(value);
      case Holder::OptInt:
        return ScanInto<std::optional<int64_t>>(value);
      case Holder::OptDouble:
        return ScanInto<std::optional<double>>(value);
      case Holder::OptString:
        return ScanInto<std::optional<std::string>>(value);
      case Holder::OptTime:
        return ScanInto<std::optional<sql::Time>>(value);
      case Holder::Raw:
        return ScanInto<sql::RawBytes>(value);
      case Holder::Bool:
        return ScanInto<bool>(value);
      case Holder::Int:
        return ScanInto<int64_t>(value);
      case Holder::Double:
        return ScanInto<double>(value);
      case Holder::String:
        return ScanInto<std::string>(value);
      case Holder::Time:
        return ScanInto<sql::Time>(value);
      case Holder::Int8:
        return ScanInto<int8_t>(value);
      case Holder::OptInt32:
        return ScanInto<std::optional<int32_t>>(value);
      case Holder::Uint32:
        return ScanInto<uint32_t>(value);
      case Holder::Uint64:
        // Spelled unsigned long long on purpose: on platforms where uint64_t is unsigned long this
        // is a distinct type, and Scan has to take it too. The messages call it uint64 all the
        // same.
        return ScanInto<unsigned long long>(value);
      case Holder::Float:
        return ScanInto<float>(value);
      case Holder::View:
        return ScanInto<std::string_view>(value);
    }
    return "unknown holder";
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
};

TEST_F(ScanTest, ConversionTable) {
  // A default-constructed Value is NULL.
  const sql::Value null;
  // One and a half seconds after the Unix epoch, so that the fraction shows up in the text. The
  // zone is fixed to UTC to keep the result independent of the machine.
  const sql::Time epochAndAHalf{absl::FromUnixMillis(1500), absl::UTCTimeZone()};
  struct Case {
    sql::Value value;
    Holder holder;
    // Either the text of the stored value or "error: " followed by the message without its column
    // prefix, exactly as ScanInto gives it.
    std::string want;
  };
  // Many values sit at the edge of a range. An int8 holds -128 but not 128; 2147483648 is one more
  // than the largest int32, 4294967296 one more than the largest uint32 and 9223372036854775808
  // one more than the largest int64. The double 1.8446744073709552e19 is 2 to the power 64, just
  // past uint64, and 1e39 is beyond a float's largest value of about 3.4e38. A double goes into an
  // integer only if it is whole: 2.0 is stored as 2, while 1.5 is refused.
  const Case cases[] = {
      // NULL: nullable holders take it, plain ones refuse it.
      {null, Holder::OptBool, "null"},
      {null, Holder::OptInt, "null"},
      {null, Holder::OptDouble, "null"},
      {null, Holder::OptString, "null"},
      {null, Holder::OptTime, "null"},
      {null, Holder::Raw, "null"},
      {null, Holder::Int, "error: converting NULL to int64 is unsupported"},
      {null, Holder::String, "error: converting NULL to string is unsupported"},
      {null, Holder::Time, "error: converting NULL to time is unsupported"},
      // Integers.
      {int64_t{-42}, Holder::OptInt, "-42"},
      {int64_t{42}, Holder::OptDouble, "42"},
      {int64_t{42}, Holder::String, "42"},
      {int64_t{42}, Holder::Raw, "42"},
      {int64_t{1}, Holder::Bool, "true"},
      {int64_t{0}, Holder::OptBool, "false"},
      {int64_t{2}, Holder::Bool, "error: converting int64 2 to bool: not 0 or 1"},
      {int64_t{42}, Holder::Time, "error: converting int64 to time is unsupported"},
      // Floating-point numbers.
      {1.5, Holder::Double, "1.5"},
      {1.5, Holder::OptString, "1.5"},
      {1e6, Holder::String, "1e+06"},
      {0.1, Holder::String, "0.1"},
      {2.0, Holder::Int, "2"},
      {1.5, Holder::Int, "error: converting double 1.5 to int64: not a whole number within range"},
      {1e19, Holder::OptInt,
       "error: converting double 1e+19 to int64: not a whole number within range"},
      {1.0, Holder::Bool, "error: converting double to bool is unsupported"},
      // Booleans.
      {true, Holder::OptBool, "true"},
      {false, Holder::String, "false"},
      {true, Holder::Int, "error: converting bool to int64 is unsupported"},
      // Texts, parsed when a number or a boolean is wanted.
      {std::string("abc"), Holder::OptString, "abc"},
      {std::string("abc"), Holder::Raw, "abc"},
      {std::string("123"), Holder::Int, "123"},
      {std::string("+7"), Holder::Int, "7"},
      {std::string("-12"), Holder::OptInt, "-12"},
      {std::string("12x"), Holder::Int,
       "error: converting string \"12x\" to int64: invalid syntax"},
      {std::string(""), Holder::Int, "error: converting string \"\" to int64: invalid syntax"},
      {std::string("+-1"), Holder::Int,
       "error: converting string \"+-1\" to int64: invalid syntax"},
      {std::string("9223372036854775808"), Holder::Int,
       "error: converting string \"9223372036854775808\" to int64: value out of range"},
      {std::string("2.5"), Holder::Double, "2.5"},
      {std::string("-1e3"), Holder::OptDouble, "-1000"},
      {std::string("1e999"), Holder::Double,
       "error: converting string \"1e999\" to double: value out of range"},
      {std::string("1.5.2"), Holder::Double,
       "error: converting string \"1.5.2\" to double: invalid syntax"},
      {std::string("true"), Holder::Bool, "true"},
      {std::string("FALSE"), Holder::Bool, "false"},
      {std::string("1"), Holder::OptBool, "true"},
      {std::string("0"), Holder::Bool, "false"},
      {std::string("yes"), Holder::Bool,
       "error: converting string \"yes\" to bool: invalid syntax"},
      {std::string("2024-01-01"), Holder::Time, "error: converting string to time is unsupported"},
      // Byte strings read like texts.
      {sql::Bytes{"hi"}, Holder::String, "hi"},
      {sql::Bytes{"hi"}, Holder::Raw, "hi"},
      {sql::Bytes{""}, Holder::Raw, ""},
      {sql::Bytes{"7"}, Holder::Int, "7"},
      // Times.
      {epochAndAHalf, Holder::Time, "1970-01-01 00:00:01.5 UTC"},
      {epochAndAHalf, Holder::OptString, "1970-01-01 00:00:01.5 +0000 UTC"},
      {epochAndAHalf, Holder::Int, "error: converting time to int64 is unsupported"},
      // Narrower and wider holders: whatever does not fit is an error, never cut short.
      {int64_t{-128}, Holder::Int8, "-128"},
      {int64_t{128}, Holder::Int8, "error: converting int64 128 to int8: value out of range"},
      {null, Holder::OptInt32, "null"},
      {int64_t{-2147483648}, Holder::OptInt32, "-2147483648"},
      {int64_t{2147483648}, Holder::OptInt32,
       "error: converting int64 2147483648 to int32: value out of range"},
      {3e9, Holder::OptInt32,
       "error: converting double 3e+09 to int32: not a whole number within range"},
      {null, Holder::Uint32, "error: converting NULL to uint32 is unsupported"},
      {int64_t{-1}, Holder::Uint32, "error: converting int64 -1 to uint32: value out of range"},
      {4294967295.0, Holder::Uint32, "4294967295"},
      {std::string("4294967296"), Holder::Uint32,
       "error: converting string \"4294967296\" to uint32: value out of range"},
      {std::string("18446744073709551615"), Holder::Uint64, "18446744073709551615"},
      {1.8446744073709552e19, Holder::Uint64,
       "error: converting double 1.8446744073709552e+19 to uint64: not a whole number within "
       "range"},
      {0.5, Holder::Float, "0.5"},
      {int64_t{3}, Holder::Float, "3"},
      {1e39, Holder::Float, "error: converting double 1e+39 to float: value out of range"},
      {std::string("1e39"), Holder::Float,
       "error: converting string \"1e39\" to float: value out of range"},
      {std::string("abc"), Holder::View, "abc"},
      {int64_t{42}, Holder::View, "42"},
      {null, Holder::View, "error: converting NULL to string_view is unsupported"},
  };
  for (const Case& c : cases) {
    // The table is one loop, so the trace has to tell which entry failed. It gives the holder's
    // place in the enumeration and the index of the value's kind within Value.
    SCOPED_TRACE("holder " + std::to_string(static_cast<int>(c.holder)) + ", value kind " +
                 std::to_string(c.value.index()));
    EXPECT_EQ(Scan(c.value, c.holder), c.want);
  }
}

TEST_F(ScanTest, ValueHolderTakesEveryKindAsIs) {
  for (const sql::Value& value : {sql::Value(), sql::Value(int64_t{3}),
                                  sql::Value(std::string("s")), sql::Value(sql::Bytes{"b"})}) {
    backend->results[0] = Table{.columns = {"x"}, .types = {"ANY"}, .rows = {{value}}};
    // Starts as a double, a kind that none of the values has, so a Scan that left the holder
    // untouched could not pass the comparison.
    sql::Value held = 1.5;
    EXPECT_FALSE(db.QueryRow("SELECT x").Scan(held));
    EXPECT_EQ(held, value);
  }
}

TEST_F(ScanTest, FailedScanLeavesTheHolderAsItWas) {
  // Starts with a value and not empty, so that the test can tell a holder left alone from one that
  // was reset to NULL by the failed conversion.
  std::optional<int64_t> held = 7;
  backend->results[0] = Table{.columns = {"x"}, .types = {"ANY"}, .rows = {{std::string("x")}}};
  // The text "x" is no number, so the Error is set, and the 7 must still be there.
  EXPECT_TRUE(db.QueryRow("SELECT x").Scan(held));
  EXPECT_EQ(held, 7);
}

}  // namespace
}  // namespace qob::testing
