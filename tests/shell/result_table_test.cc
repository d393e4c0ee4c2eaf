/*
 * Checks the text that WriteResultTable makes from a query's rows, and what it reports when
 * reading ends early. A fake database answers the query "q" with a Table given in the test, and
 * the output goes into a string stream. The layout tests compare the whole text through TableText,
 * while the tests of cell values split it again with RowCells. The later tests pass OutputOptions
 * to cover stopping, cancellation and the choice between table and records.
 */
#include "shell/result_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "absl/time/civil_time.h"
#include "tests/support/fake_driver.h"

namespace qob::testing {
namespace {

using shell::WriteResultTable;

// The table written for `table`, which must have only supported types.
std::string TableText(const Table& table) {
  FakeDatabase database;
  database.AnswerQuery("q", table);
  sql::DB db = database.Open();
  sql::Result<sql::Rows> rows = db.Query("q");
  std::ostringstream out;
  // A failed expectation does not end the function, so the caller still gets whatever was written
  // and its own comparison can show it.
  EXPECT_FALSE(WriteResultTable(*rows, out).error);
  return out.str();
}

// The row lines of a table text, each split into its cells (cells are separated by at
// least the three spaces of padding).
std::vector<std::vector<std::string>> RowCells(const std::string& text) {
  // An empty cell after the first would melt into the padding before it and be lost, so this suits
  // only tables whose cells all print something.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  // The text starts with a line break, which makes the first line read an empty one.
  for (int skip = 0; skip < 3; ++skip) std::getline(lines, line);  // empty, header, rule
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::string cell;
    // For " 1        abc      " this collects "1", jumps over the padding to "abc", and stores
    // that at the next padding. Fewer than three spaces are taken as part of the cell, so "a  b"
    // stays whole.
    for (size_t at = 1; at < line.size();) {  // after the line's leading space
      if (line.compare(at, 3, "   ") == 0) {
        cells.push_back(cell);
        cell.clear();
        at = line.find_first_not_of(' ', at);
        // Only the last cell's padding reaches the end of the line. Without this break `at` would
        // be npos, which ends the loop too, but only through the size comparison.
        if (at == std::string::npos) break;
      } else {
        cell += line[at++];
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// Reads `civil` as UTC whatever `zone` is; the zone is merely carried along for printing. So
// 13:07:09 given with Berlin in winter is the instant that prints as 14:07:09.
sql::Time At(absl::CivilSecond civil, absl::Duration fraction, absl::TimeZone zone) {
  return sql::Time{absl::FromCivil(civil, absl::UTCTimeZone()) + fraction, zone};
}

absl::TimeZone Berlin() {
  absl::TimeZone zone;
  EXPECT_TRUE(absl::LoadTimeZone("Europe/Berlin", &zone));
  return zone;
}

// One rule length serves all columns: "name" has 4 bytes, plus 2 makes 6 dashes. With three spaces
// of padding each column takes 9 places, after a single leading space.
TEST(ResultTable, AlignsHeaderRuleAndRowsWithRuleCellsOfTheLongestName) {
  const Table table{{"id", "name"}, {"INT64", "STRING"}, {{int64_t{1}, std::string("abc")}}};
  EXPECT_EQ(TableText(table),
            "\n id       name     "
            "\n ------   ------   "
            "\n 1        abc      ");
}

TEST(ResultTable, WithoutRowsGivesHeaderAndRuleOnly) {
  const Table table{{"id", "name"}, {"INT64", "STRING"}, {}};
  EXPECT_EQ(TableText(table), "\n id       name     \n ------   ------   ");
}

// The longest name sets the rule for short columns as well: "description" has 11 bytes, so even
// the column "a" gets 13 dashes.
TEST(ResultTable, EveryRuleCellIsAsLongAsTheLongestNamePlusTwo) {
  const Table table{{"a", "description"}, {"INT64", "STRING"}, {}};
  EXPECT_EQ(TableText(table),
            "\n a               description     "
            "\n -------------   -------------   ");
}

// The first name has 5 characters but 7 bytes in UTF-8, so the rule is 7 + 2 = 9 dashes. The
// padding fills up to 12 characters, which is 7 spaces after that name; counted in bytes it would
// be 5 and the next column would shift.
TEST(ResultTable, RuleCountsBytesWhileAlignmentCountsCharacters) {
  const Table table{{"gr\u00F6\u00DFe", "x"}, {"INT64", "INT64"}, {}};
  EXPECT_EQ(TableText(table),
            "\n gr\u00F6\u00DFe       x           "
            "\n ---------   ---------   ");
}

// Names and values must reach the output as data. Used as a format string, "%s" or "%v" would be
// replaced or misread.
TEST(ResultTable, PercentSignsInNamesAndValuesStayAsTheyAre) {
  const Table table{
      {"%v%d", "%s"}, {"STRING", "STRING"}, {{std::string("100%"), std::string("%v")}}};
  EXPECT_EQ(TableText(table),
            "\n %v%d     %s       "
            "\n ------   ------   "
            "\n 100%     %v       ");
}

// The type name picks the format, not the C++ type of the value: int64_t{-1} prints as -1 for
// INT64, but for UINT64 the same bits read as 2^64 - 1. FLOAT32 is held as a double and prints the
// digits of that double, hence 0.10000000149011612 for 0.1f.
TEST(ResultTable, CellTextFollowsTheDatabaseTypeName) {
  struct Case {
    std::string type;
    sql::Value value;
    std::string cell;
  };
  // Dates and times print in the value's own zone: 23:00 UTC on 31 December is already 1 January
  // in Berlin. TIMESTAMP keeps the half second, DATETIME drops it. Years are padded to four
  // digits, with a minus sign in front for those below zero.
  const absl::CivilSecond instant(2024, 3, 5, 13, 7, 9);
  const Case cases[] = {
      {"BOOL", true, "true"},
      {"BOOL", false, "false"},
      {"INT8", int64_t{-5}, "-5"},
      {"INT64", int64_t{-1}, "-1"},
      {"UINT8", int64_t{255}, "255"},
      {"UINT64", int64_t{-1}, "18446744073709551615"},
      {"UINT32", int64_t{4294967295}, "4294967295"},
      {"FLOAT64", 2.0, "2"},
      {"FLOAT64", 0.5, "0.5"},
      {"FLOAT64", 1e6, "1e+06"},
      {"FLOAT32", static_cast<double>(0.1f), "0.10000000149011612"},
      {"STRING", std::string("a  b"), "a  b"},
      {"UUID", std::string("00010203-0405-0607-0809-0a0b0c0d0e0f"),
       "00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {"TIMESTAMP", At(instant, absl::Milliseconds(500), Berlin()),
       "2024-03-05 14:07:09.5 +0100 CET"},
      {"TIMESTAMP", At(instant, absl::ZeroDuration(), absl::UTCTimeZone()),
       "2024-03-05 13:07:09 +0000 UTC"},
      {"DATETIME", At(instant, absl::Milliseconds(500), Berlin()), "2024-03-05 14:07:09"},
      {"DATE", At(absl::CivilSecond(2021, 12, 31), absl::ZeroDuration(), absl::UTCTimeZone()),
       "2021-12-31"},
      {"DATE", At(absl::CivilSecond(2021, 12, 31, 23), absl::ZeroDuration(), Berlin()),
       "2022-01-01"},
      {"DATE", At(absl::CivilSecond(-1, 11, 30), absl::ZeroDuration(), absl::UTCTimeZone()),
       "-0001-11-30"},
      {"DATE", At(absl::CivilSecond(33, 1, 2), absl::ZeroDuration(), absl::UTCTimeZone()),
       "0033-01-02"},
      {"TIME",
       At(absl::CivilSecond(-1, 11, 30, 13, 5, 9), absl::ZeroDuration(), absl::UTCTimeZone()),
       "13:05:09"},
      {"BYTEARRAY", sql::Bytes{"hi"}, "[104 105]"},
      {"BYTEARRAY", sql::Bytes{""}, "[]"},
      {"BYTEARRAY", sql::Bytes{std::string("\0\xff", 2)}, "[0 255]"},
  };
  for (const Case& c : cases) {
    const Table table{{"v"}, {c.type}, {{c.value}}};
    // The nested matchers demand exactly one row with exactly one cell, so a value that was split
    // or printed twice fails too.
    EXPECT_THAT(RowCells(TableText(table)), ::testing::ElementsAre(::testing::ElementsAre(c.cell)))
        << c.type << " " << c.cell;
  }
}

// The row of values comes first on purpose: a cell that kept its content from the row before would
// then show that value instead of NULL.
TEST(ResultTable, NullPrintsAsNullInEveryTypeAndDoesNotKeepTheRowBefore) {
  const std::vector<std::string> types = {"BOOL",     "INT8",      "INT16",    "INT32",  "INT64",
                                          "UINT8",    "UINT16",    "UINT32",   "UINT64", "FLOAT32",
                                          "FLOAT64",  "STRING",    "UUID",     "DATE",   "TIME",
                                          "DATETIME", "TIMESTAMP", "BYTEARRAY"};
  const sql::Time epoch{absl::UnixEpoch(), absl::UTCTimeZone()};
  // Matched to `types` by position, so a type added there needs its value at the same index here.
  const std::vector<sql::Value> values = {true,
                                          int64_t{1},
                                          int64_t{1},
                                          int64_t{1},
                                          int64_t{1},
                                          int64_t{1},
                                          int64_t{1},
                                          int64_t{1},
                                          int64_t{1},
                                          1.0,
                                          1.0,
                                          std::string("x"),
                                          std::string("x"),
                                          epoch,
                                          epoch,
                                          epoch,
                                          epoch,
                                          sql::Bytes{"x"}};
  const std::vector<sql::Value> nulls(types.size(), sql::Null{});
  const Table table{types, types, {values, nulls}};

  const auto rows = RowCells(TableText(table));
  // Ends the test here if a row is missing, since both rows are indexed next.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[0], ::testing::Not(::testing::Contains("NULL")));
  // The size is checked as well because Each would also pass on an empty row.
  EXPECT_THAT(rows[1], ::testing::AllOf(::testing::SizeIs(types.size()), ::testing::Each("NULL")));
}

// Values widen the column but not the rule: "b" gives 1 + 2 = 3 dashes, while "[104 105]" with its
// 9 characters makes the column 9 + 3 = 12 wide. The shorter and empty arrays that follow must
// show no bytes left from a longer one.
TEST(ResultTable, ByteArraysOfSuccessiveRows) {
  const Table table{{"b"},
                    {"BYTEARRAY"},
                    {{sql::Bytes{"hi"}}, {sql::Bytes{""}}, {sql::Null{}}, {sql::Bytes{"A"}}}};
  EXPECT_EQ(TableText(table),
            "\n b           "
            "\n ---         "
            "\n [104 105]   "
            "\n []          "
            "\n NULL        "
            "\n [65]        ");
}

// The first column is supported and the second is not, so empty output shows that the types of all
// columns are checked before the header goes out.
TEST(ResultTable, UnknownTypeNameIsReportedBeforeAnythingIsWritten) {
  FakeDatabase database;
  database.AnswerQuery("q", Table{{"a", "b"}, {"INT64", "UNDEF"}, {{int64_t{1}, sql::Null{}}}});
  sql::DB db = database.Open();
  sql::Result<sql::Rows> rows = db.Query("q");
  std::ostringstream out;
  const sql::Error error = WriteResultTable(*rows, out).error;
  EXPECT_EQ(error.message(), "unsupported type: UNDEF");
  EXPECT_EQ(out.str(), "");
}

// An aligned table is held back until its widths are known, so stopping leaves nothing written,
// and the same goes for the automatic choice. CSV and records go out row by row, and what was
// written before the stop remains.
TEST(ResultTable, RowsNoLongerWantedStopTheReadingAndAHeldTableIsDropped) {
  struct Case {
    shell::Format format;
    shell::Expanded expanded;
    std::string written;  // after the third row asked to stop
  };
  const Case cases[] = {
      {shell::Format::kAligned, shell::Expanded::kOff, ""},
      {shell::Format::kAligned, shell::Expanded::kAuto, ""},
      {shell::Format::kCsv, shell::Expanded::kOff, "id,name\r\n1,a\r\n2,b\r\n3,c\r\n"},
      {shell::Format::kAligned, shell::Expanded::kOn,
       "\n-[ RECORD 1 ]-\nid   | 1\nname | a\n-[ RECORD 2 ]-\nid   | 2\nname | b"
       "\n-[ RECORD 3 ]-\nid   | 3\nname | c\n"},
  };
  for (const Case& c : cases) {
    FakeDatabase database;
    database.AnswerQuery("q", Table{{"id", "name"}, {"INT64", "STRING"}, Numbered(1000)});
    sql::DB db = database.Open();
    sql::Result<sql::Rows> rows = db.Query("q");
    ASSERT_TRUE(rows.ok());
    int asked = 0;
    shell::OutputOptions options;
    options.format = c.format;
    options.expanded = c.expanded;
    options.visible = true;
    options.terminalColumns = 80;
    // Says yes at the third call. Together with the expected count of 3 rows this shows that it is
    // asked once per row, and that the row after which it says yes still counts.
    options.stop = [&] { return ++asked >= 3; };
    std::ostringstream out;
    const shell::RowsWritten written = WriteResultTable(*rows, out, options);
    EXPECT_TRUE(written.stopped);
    // A stop asked for by the caller is not an error; only `stopped` tells it from a result read
    // to its end.
    EXPECT_FALSE(written.error);
    EXPECT_EQ(written.rows, 3);
    EXPECT_EQ(out.str(), c.written) << static_cast<int>(c.format);
  }
}

// Ctrl-C ends the query's call before it sets the flag that stop() reads, so the rows may
// end with the cancellation while stop() still says no.
TEST(ResultTable, AHeldTableWhoseQueryWasCancelledIsDroppedBeforeStopSaysSo) {
  auto backend = std::make_shared<FakeBackend>();
  backend->results = {Table{{"id", "name"}, {"INT64", "STRING"}, Numbered(1000)}};
  backend->failWith = sql::ErrCanceled;
  // Five rows arrive before the cancellation, so there is something held that has to be dropped.
  backend->failAfterRows = 5;
  sql::DB db = OpenDB(backend);
  sql::Result<sql::Rows> rows = db.Query("q");
  ASSERT_TRUE(rows.ok());
  shell::OutputOptions options;
  options.stop = [] { return false; };
  std::ostringstream out;
  const shell::RowsWritten written = WriteResultTable(*rows, out, options);
  EXPECT_EQ(written.error, sql::ErrCanceled);
  // Set although stop() never said yes: here the cancellation error alone marks the output as
  // stopped, and the error is passed on too.
  EXPECT_TRUE(written.stopped);
  EXPECT_EQ(out.str(), "");
}

TEST(ResultTable, AutoExpandedOutputOfManyRowsIsTheTableOrTheRecordsWhole) {
  // Rows beyond what is held in one piece, shown either way the choice goes.
  std::vector<std::vector<sql::Value>> rows;
  for (int64_t i = 0; i < 30000; ++i) {
    // Texts are 40 to 46 characters long, and the letter changes with each row, so lost, repeated
    // or swapped rows change the output.
    rows.push_back({i, std::string(40 + i % 7, static_cast<char>('a' + i % 26))});
  }
  const Table table{{"id", "text"}, {"INT64", "STRING"}, rows};
  const auto write = [&](shell::Expanded expanded, int columns) {
    // Each call opens a database of its own, so every run reads the full result from its first
    // row.
    FakeDatabase database;
    database.AnswerQuery("q", table);
    sql::DB db = database.Open();
    sql::Result<sql::Rows> result = db.Query("q");
    shell::OutputOptions options;
    options.expanded = expanded;
    options.visible = true;
    options.terminalColumns = columns;
    std::ostringstream out;
    EXPECT_FALSE(WriteResultTable(*result, out, options).error);
    return out.str();
  };
  // The table takes about 59 places: 1 leading, 9 for the id column and 46 + 3 for the text. It
  // fits 200 columns but not 40, so the automatic choice must give the table here and the records
  // below.
  EXPECT_EQ(write(shell::Expanded::kAuto, 200), write(shell::Expanded::kOff, 200));
  EXPECT_EQ(write(shell::Expanded::kAuto, 40), write(shell::Expanded::kOn, 40));
}

}  // namespace
}  // namespace qob::testing
