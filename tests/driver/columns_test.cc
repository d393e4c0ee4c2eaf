/*
 * Checks how the driver turns a column's raw bytes and type code into a sql::Value, how it looks
 * up single bits, and what metadata it gives for each code. Each test walks a table of inputs and
 * expected results and names the failing entry. The byte strings come from Bytes, the expected
 * times from UTCAt and LocalAt, and Show makes a mismatch between two values readable. The tests
 * share no state, so they can run in any order.
 */
#include "driver/detail/columns.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "absl/time/civil_time.h"
#include "driver/detail/bitmap.h"
#include "driver/detail/datatypes.h"

namespace qob::testing {
namespace {

// Codes as the wire numbers them.
enum Code : int32_t {
  // Numbering starts at 0 and rises by one, so the order carries the meaning: INT8 is 4, BOOL is
  // 14 and UUID is 19. Inserting or moving an entry would renumber those after it and make the
  // tables below test the wrong codes.
  UNDEF,
  NULL_,
  BYTEARRAY,
  STRING,
  INT8,
  UINT8,
  INT16,
  UINT16,
  INT32,
  UINT32,
  INT64,
  UINT64,
  FLOAT32,
  FLOAT64,
  BOOL,
  TIMESTAMP,
  DATETIME,
  DATE,
  TIME,
  UUID,
};

// Takes ints so that bytes above 127 can be written without a narrowing error. Appending one at a
// time keeps zero bytes, which a plain C string literal would end at.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

std::string Show(const sql::Value& v) {
  // std::visit compiles only if each alternative of the variant has a matching overload, so a new
  // kind of sql::Value needs one here too.
  struct {
    std::string operator()(sql::Null) { return "NULL"; }
    std::string operator()(int64_t i) { return "int " + std::to_string(i); }
    std::string operator()(double d) { return "double " + std::to_string(d); }
    std::string operator()(bool b) { return b ? "true" : "false"; }
    std::string operator()(const sql::Bytes& b) { return "bytes " + b.data; }
    std::string operator()(const std::string& s) { return "text " + s; }
    // Prints the instant in UTC and the zone by name, so two times that differ in their zone alone
    // still look different in a failure.
    std::string operator()(const sql::Time& t) {
      return "time " + absl::FormatTime(t.instant, absl::UTCTimeZone()) + " in " + t.zone.name();
    }
  } show;
  return std::visit(show, v);
}

// Fields left out take CivilSecond's defaults: UTCAt(2021, 12, 31) is midnight of that day.
template <class... Fields>
sql::Value UTCAt(Fields... fields) {
  return sql::Time{absl::FromCivil(absl::CivilSecond(fields...), absl::UTCTimeZone()),
                   absl::UTCTimeZone()};
}

// The zone is part of the expected value: timestamps come back in the local zone, while dates and
// times of day come back in UTC.
sql::Value LocalAt(absl::Time t) { return sql::Time{t, absl::LocalTimeZone()}; }

TEST(ConvertColumnToValue, DecodesEveryCode) {
  const std::string ff8 = Bytes({255, 255, 255, 255, 255, 255, 255, 255});
  const std::string uuid = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // A UUID column of any length but 16 is expected to give this text, not NULL.
  const std::string zeroUUID = "00000000-0000-0000-0000-000000000000";
  struct Case {
    std::string col;
    int32_t code;
    sql::Value want;
  };
  // Numbers are little-endian: in the DATE rows 229, 7 is 229 + 7 * 256 = 2021. Dates out of range
  // roll over, so month 0 is December of the year before and February 30 is March 2. A TIME is set
  // on November 30 of year -1, and hour 24 moves it to December 1. TIMESTAMP counts nanoseconds
  // and DATETIME seconds, so eight 255 bytes, which are -1, lie one nanosecond or one second
  // before the epoch. For BOOL, 1 is true and 2 is not.
  const std::vector<Case> cases = {
      {"x", UNDEF, sql::Null{}},
      {"x", NULL_, sql::Null{}},
      {"x", 25, sql::Null{}},
      {"x", -3, sql::Null{}},
      {Bytes({'a', 0, 'b'}), BYTEARRAY, sql::Bytes{Bytes({'a', 0, 'b'})}},
      {"", BYTEARRAY, sql::Bytes{""}},
      {"\xff\xfe", STRING, std::string("\xff\xfe")},  // no test of the encoding
      {"", STRING, std::string()},
      {Bytes({255}), INT8, int64_t{-1}},
      {Bytes({1, 2, 3, 4}), INT8, int64_t{1}},  // extra bytes ignored
      {Bytes({255}), UINT8, int64_t{255}},
      {Bytes({255, 127}), INT16, int64_t{32767}},
      {Bytes({0, 128}), INT16, int64_t{-32768}},
      {Bytes({255, 255}), UINT16, int64_t{65535}},
      {Bytes({1, 2, 3, 4}), INT32, int64_t{0x04030201}},
      {Bytes({255, 255, 255, 255}), INT32, int64_t{-1}},
      {Bytes({255, 255, 255, 255}), UINT32, int64_t{4294967295}},
      {ff8, INT64, int64_t{-1}},
      {Bytes({1, 2, 3, 4, 5, 6, 7, 8}), INT64, int64_t{0x0807060504030201}},
      {ff8, UINT64, int64_t{-1}},  // the bits as they are
      {Bytes({0, 0, 0, 0, 0, 0, 0, 128}), UINT64, INT64_MIN},
      {Bytes({0, 0, 192, 63}), FLOAT32, 1.5},
      {Bytes({0xcd, 0xcc, 0xcc, 0x3d}), FLOAT32, static_cast<double>(0.1f)},  // widened exactly
      {Bytes({0, 0, 0, 0, 0, 0, 0xf8, 0x3f}), FLOAT64, 1.5},
      {Bytes({1}), BOOL, true},
      {Bytes({0}), BOOL, false},
      {Bytes({2}), BOOL, false},
      {ff8, TIMESTAMP, LocalAt(absl::UnixEpoch() - absl::Nanoseconds(1))},
      {Bytes({0, 0xca, 0x9a, 0x3b, 0, 0, 0, 0}), TIMESTAMP,
       LocalAt(absl::UnixEpoch() + absl::Seconds(1))},
      {Bytes({0, 0, 0, 0, 0, 0, 0, 0}), DATETIME, LocalAt(absl::UnixEpoch())},
      {ff8, DATETIME, LocalAt(absl::UnixEpoch() - absl::Seconds(1))},
      {Bytes({229, 7, 12, 31}), DATE, UTCAt(2021, 12, 31)},
      {Bytes({229, 7, 0, 1}), DATE, UTCAt(2020, 12, 1)},
      {Bytes({229, 7, 2, 30}), DATE, UTCAt(2021, 3, 2)},
      {Bytes({229, 7, 1, 0}), DATE, UTCAt(2020, 12, 31)},
      {Bytes({229, 7, 13, 1}), DATE, UTCAt(2022, 1, 1)},
      {Bytes({13, 5, 9}), TIME, UTCAt(-1, 11, 30, 13, 5, 9)},
      {Bytes({24, 0, 0}), TIME, UTCAt(-1, 12, 1, 0, 0, 0)},
      {Bytes({0, 60, 61}), TIME, UTCAt(-1, 11, 30, 1, 1, 1)},
      {uuid, UUID, std::string("00010203-0405-0607-0809-0a0b0c0d0e0f")},
      {Bytes({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}),
       UUID, std::string("ffffffff-ffff-ffff-ffff-ffffffffffff")},
      {uuid.substr(0, 15), UUID, zeroUUID},
      {uuid + "x", UUID, zeroUUID},
      {"", UUID, zeroUUID},
  };
  for (const Case& tc : cases) {
    const sql::Value got = convertColumnToValue(tc.col, tc.code);
    EXPECT_EQ(got, tc.want) << "code " << tc.code << ": got " << Show(got) << ", want "
                            << Show(tc.want);
  }
}

// Nothing is read past a column's bytes: one byte short of what a code reads gives NULL.
TEST(ConvertColumnToValue, ShortBytesGiveNull) {
  // The smallest length each fixed-width code accepts. BYTEARRAY and STRING are left out because
  // an empty column is a valid value for them, and UUID because a wrong length gives the zero
  // UUID.
  const std::pair<int32_t, size_t> widths[] = {
      {INT8, 1},  {UINT8, 1},  {BOOL, 1},    {INT16, 2},     {UINT16, 2},
      {TIME, 3},  {INT32, 4},  {UINT32, 4},  {FLOAT32, 4},   {DATE, 4},
      {INT64, 8}, {UINT64, 8}, {FLOAT64, 8}, {TIMESTAMP, 8}, {DATETIME, 8},
  };
  for (auto [code, width] : widths) {
    // A separate allocation of exactly the short length, so a sanitizer sees an overread.
    auto storage = std::make_unique<char[]>(width - 1);
    // For the codes of width 1 this is an empty view with a non-null pointer. The storage is
    // zeroed, so a decoder that ignored the length could return 0 or false, which differs from
    // NULL.
    const std::string_view col(storage.get(), width - 1);
    EXPECT_EQ(convertColumnToValue(col, code), sql::Value(sql::Null{})) << "code " << code;
  }
}

TEST(Bitmap, LooksUpBitsLeastSignificantFirst) {
  struct Case {
    std::string bytes;
    int64_t i;
    bool want;
    std::string_view error;
  };
  // Bit i sits in byte i / 8 at position i % 8 from the low end: i = 9 in {255, 2} is bit 1 of the
  // second byte, which is set. An index outside the bytes gives false and a message with both
  // numbers.
  const Case cases[] = {
      {Bytes({1}), 0, true, ""},
      {Bytes({1}), 1, false, ""},
      {Bytes({128}), 7, true, ""},
      {Bytes({127}), 7, false, ""},
      {Bytes({0, 1}), 8, true, ""},
      {Bytes({255, 2}), 9, true, ""},
      {Bytes({1}), 8, false, "bytes.length = 1; i = 8."},
      {Bytes({1}), -1, false, "bytes.length = 1; i = -1."},
      {"", 0, false, "bytes.length = 0; i = 0."},
  };
  for (const Case& tc : cases) {
    auto [set, err] = GetBitFromBytes(tc.bytes, tc.i);
    EXPECT_EQ(set, tc.want) << tc.i;
    // Checked for the good lookups too, where the message must be empty.
    EXPECT_EQ(err.message(), tc.error) << tc.i;
  }

  // 0x85 is 1000 0101 in binary, so bits 0, 2 and 7 are set.
  const std::pair<int64_t, bool> byteCases[] = {{0, true}, {2, true}, {1, false}, {7, true}};
  for (auto [i, want] : byteCases) {
    auto [set, err] = GetBitFromByte(0x85, i);
    EXPECT_EQ(set, want) << i;
    EXPECT_FALSE(err) << i;
  }
  // Every bit of 0xff is set, so a false here can come only from the range check.
  for (int64_t i : {8, -1, 64}) {
    auto [set, err] = GetBitFromByte(0xff, i);
    EXPECT_FALSE(set) << i;
    EXPECT_EQ(err.message(), "out of range") << i;
  }
}

TEST(DataTypes, MetadataByCode) {
  struct Case {
    int32_t code;
    std::string_view name;
    sql::ScanType scan;
    bool length;
  };
  // NULL_ shares its metadata with UNDEF, as do codes outside the enum; 20 is the first one past
  // UUID. A length is reported for BYTEARRAY and STRING alone: UUID scans as a string but has a
  // fixed size.
  const Case cases[] = {
      {UNDEF, "UNDEF", sql::ScanType::None, false},
      {NULL_, "UNDEF", sql::ScanType::None, false},
      {BYTEARRAY, "BYTEARRAY", sql::ScanType::RawBytes, true},
      {STRING, "STRING", sql::ScanType::String, true},
      {INT8, "INT8", sql::ScanType::Int8, false},
      {UINT8, "UINT8", sql::ScanType::Uint8, false},
      {INT16, "INT16", sql::ScanType::Int16, false},
      {UINT16, "UINT16", sql::ScanType::Uint16, false},
      {INT32, "INT32", sql::ScanType::Int32, false},
      {UINT32, "UINT32", sql::ScanType::Uint32, false},
      {INT64, "INT64", sql::ScanType::Int64, false},
      {UINT64, "UINT64", sql::ScanType::Uint64, false},
      {FLOAT32, "FLOAT32", sql::ScanType::Float32, false},
      {FLOAT64, "FLOAT64", sql::ScanType::Float64, false},
      {BOOL, "BOOL", sql::ScanType::Bool, false},
      {TIMESTAMP, "TIMESTAMP", sql::ScanType::NullTime, false},
      {DATETIME, "DATETIME", sql::ScanType::NullTime, false},
      {DATE, "DATE", sql::ScanType::NullTime, false},
      {TIME, "TIME", sql::ScanType::NullTime, false},
      {UUID, "UUID", sql::ScanType::String, false},
      {20, "UNDEF", sql::ScanType::None, false},
      {25, "UNDEF", sql::ScanType::None, false},
      {-1, "UNDEF", sql::ScanType::None, false},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(DatabaseTypeName(tc.code), tc.name) << tc.code;
    EXPECT_EQ(ScanTypeOf(tc.code), tc.scan) << tc.code;
    EXPECT_EQ(ReportsLength(tc.code), tc.length) << tc.code;
  }
}

}  // namespace
}  // namespace qob::testing
