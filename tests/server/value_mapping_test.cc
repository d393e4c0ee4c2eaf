// Declared types and the fallback to storage classes, value by value.

#include <gtest/gtest.h>

#include "server/value_mapping.h"

namespace qob::testing {
namespace {

using odbc::v1::datatype;
using server::DeclaredColumn;
using server::EncodeValue;
using server::ReadDeclaration;
using server::StoredValue;
using Storage = StoredValue::Storage;

TEST(ValueMapping, ReadsDeclaredTypesAndSizes) {
  struct Case {
    const char* declared;
    datatype type;
    // The size is the first number in the parentheses, whether or not the type is known:
    // DECIMAL(10,2) gives UNDEF with 10. CHAR(x) keeps its type and gets 0. The name has to match
    // as a whole, so UNSIGNED BIG INT is UNDEF although it contains INT.
    int64_t size;
  } cases[] = {
      {"VARCHAR(20)", odbc::v1::STRING, 20},
      {"varchar ( 20 )", odbc::v1::STRING, 20},
      {"INTEGER", odbc::v1::INT64, 0},
      {"int", odbc::v1::INT64, 0},
      {"double precision", odbc::v1::FLOAT64, 0},
      {"Boolean", odbc::v1::BOOL, 0},
      {"UINT16", odbc::v1::UINT16, 0},
      {"DECIMAL(10,2)", odbc::v1::UNDEF, 10},
      {"UNSIGNED BIG INT", odbc::v1::UNDEF, 0},
      {"CHAR(x)", odbc::v1::STRING, 0},
      {"", odbc::v1::UNDEF, 0},
      {nullptr, odbc::v1::UNDEF, 0},
  };
  for (const Case& c : cases) {
    DeclaredColumn column = ReadDeclaration(c.declared);
    // The pointer is tested before it is printed because one case is null, which must not be
    // streamed as text.
    EXPECT_EQ(column.type, c.type) << (c.declared ? c.declared : "null");
    EXPECT_EQ(column.size, c.size) << (c.declared ? c.declared : "null");
  }
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Bytes are read as unsigned because a negative char would give a negative index after the
  // shift. 0x3b gives 3 and 11, hence "3b".
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

StoredValue Stored(Storage storage, int64_t integer, double real, std::string_view bytes) {
  StoredValue value;
  value.storage = storage;
  value.integer = integer;
  value.real = real;
  value.bytes = bytes;
  return value;
}
// Each of these helpers fills the one field that its storage class uses and leaves the others zero
// or empty.
StoredValue Integer(int64_t value) { return Stored(Storage::kInteger, value, 0, ""); }
StoredValue Real(double value) { return Stored(Storage::kReal, 0, value, ""); }
StoredValue Text(std::string_view value) { return Stored(Storage::kText, 0, 0, value); }
StoredValue Blob(std::string_view value) { return Stored(Storage::kBlob, 0, 0, value); }

// A value is sent as its declared type when it can be represented there. Otherwise the type
// follows the storage class: INT64 for integers, FLOAT64 for reals, STRING for text and BYTEARRAY
// for blobs. So 128 does not fit INT8 and goes out as INT64, and text in an INT64 column stays
// text even if it might be parsed.
TEST(ValueMapping, EncodesByDeclaredTypeOrFallsBackToTheStorageClass) {
  struct Case {
    StoredValue value;
    datatype declared;
    // The type that EncodeValue reports, which the receiver needs to read the bytes, since it can
    // differ from the declared one row by row.
    datatype sent;
    // Numbers are little-endian: 128 as INT64 is 80 followed by seven zero bytes. A DATE is a
    // two-byte year, then month and day, so e5070c0a is 0x07e5 = 2021, 12, 10. A TIME is one byte
    // each for hour, minute and second, and drops the fraction. A TIMESTAMP counts nanoseconds, so
    // 1.000000002 s is 0x3b9aca02, and the year 2300 lies beyond what 64 signed bits can count. A
    // DATETIME counts whole seconds: 00:01:40.9 is 100, or 0x64.
    std::string hex;
  } cases[] = {
      {Integer(-1), odbc::v1::INT16, odbc::v1::INT16, "ffff"},
      {Integer(128), odbc::v1::INT8, odbc::v1::INT64, "8000000000000000"},
      {Integer(-1), odbc::v1::UINT8, odbc::v1::INT64, "ffffffffffffffff"},
      {Integer(-1), odbc::v1::UINT64, odbc::v1::INT64, "ffffffffffffffff"},
      // Integers of 2^63 and more are reals in SQLite.
      {Real(9223372036854775808.0), odbc::v1::UINT64, odbc::v1::UINT64, "0000000000000080"},
      {Real(18446744073709551616.0), odbc::v1::UINT64, odbc::v1::FLOAT64, "000000000000f043"},
      {Real(1.5), odbc::v1::INT32, odbc::v1::FLOAT64, "000000000000f83f"},
      {Integer(3), odbc::v1::FLOAT32, odbc::v1::FLOAT32, "00004040"},
      {Text("abc"), odbc::v1::INT64, odbc::v1::STRING, "616263"},
      {Text("1.5"), odbc::v1::FLOAT64, odbc::v1::STRING, "312e35"},
      {Integer(2), odbc::v1::BOOL, odbc::v1::BOOL, "01"},
      {Text("true"), odbc::v1::BOOL, odbc::v1::STRING, "74727565"},
      {Integer(5), odbc::v1::STRING, odbc::v1::INT64, "0500000000000000"},
      {Text("hi"), odbc::v1::BYTEARRAY, odbc::v1::BYTEARRAY, "6869"},
      {Blob("hi"), odbc::v1::STRING, odbc::v1::BYTEARRAY, "6869"},
      {Integer(5), odbc::v1::TIMESTAMP, odbc::v1::TIMESTAMP, "0500000000000000"},
      {Text("1970-01-01 00:00:01.000000002"), odbc::v1::TIMESTAMP, odbc::v1::TIMESTAMP,
       "02ca9a3b00000000"},
      {Text("2300-01-01"), odbc::v1::TIMESTAMP, odbc::v1::STRING, "323330302d30312d3031"},
      {Text("0000-00-00"), odbc::v1::TIMESTAMP, odbc::v1::STRING, "303030302d30302d3030"},
      {Text("1970-01-01 00:01:40.9"), odbc::v1::DATETIME, odbc::v1::DATETIME, "6400000000000000"},
      {Text("2021-12-10T18:02:59.123"), odbc::v1::DATE, odbc::v1::DATE, "e5070c0a"},
      {Text("2020-02-29"), odbc::v1::DATE, odbc::v1::DATE, "e407021d"},
      {Text("2021-02-29"), odbc::v1::DATE, odbc::v1::STRING, "323032312d30322d3239"},
      {Text("2021-13-01"), odbc::v1::DATE, odbc::v1::STRING, "323032312d31332d3031"},
      {Text("21-12-10"), odbc::v1::DATE, odbc::v1::STRING, "32312d31322d3130"},
      {Blob("x"), odbc::v1::DATE, odbc::v1::BYTEARRAY, "78"},
      {Text("2021-12-10 18:02:59.5"), odbc::v1::TIME, odbc::v1::TIME, "12023b"},
      {Text("0000-00-00"), odbc::v1::TIME, odbc::v1::TIME, "000000"},
      {Text("24:00:00"), odbc::v1::TIME, odbc::v1::STRING, "32343a30303a3030"},
      {Text("18:02:59."), odbc::v1::TIME, odbc::v1::STRING, "31383a30323a35392e"},
      {Text("18:02:59.1234567890"), odbc::v1::TIME, odbc::v1::STRING,
       "31383a30323a35392e31323334353637383930"},
      {Text("0001020g-0405-0607-0809-0a0b0c0d0e0f"), odbc::v1::UUID, odbc::v1::STRING,
       Hex("0001020g-0405-0607-0809-0a0b0c0d0e0f")},
      {Text("00010203+0405-0607-0809-0a0b0c0d0e0f"), odbc::v1::UUID, odbc::v1::STRING,
       Hex("00010203+0405-0607-0809-0a0b0c0d0e0f")},
      {Blob("short"), odbc::v1::UUID, odbc::v1::BYTEARRAY, "73686f7274"},
      {Integer(7), odbc::v1::UNDEF, odbc::v1::INT64, "0700000000000000"},
  };
  // One string for every case, as the server reuses one per column: what a longer value
  // left in it must not show through.
  std::string bytes;
  for (const Case& c : cases) {
    auto type = EncodeValue(c.value, c.declared, bytes);
    // An assertion that ends the test, because the lines below dereference the optional.
    ASSERT_TRUE(type.has_value());
    // Names the case in a failure message by its declared type and all three value fields, as the
    // hex alone would not tell which row failed.
    std::string context = odbc::v1::datatype_Name(c.declared) + " <- " +
                          std::string(c.value.bytes) + "/" + std::to_string(c.value.integer) + "/" +
                          std::to_string(c.value.real);
    EXPECT_EQ(*type, c.sent) << context;
    EXPECT_EQ(Hex(bytes), c.hex) << context;
  }
  // A default-constructed value counts as NULL. The missing type is the signal for it, so a caller
  // has to test the result before using `bytes`.
  EXPECT_FALSE(EncodeValue({}, odbc::v1::INT64, bytes).has_value()) << "NULL has no bytes";
}

}  // namespace
}  // namespace qob::testing
