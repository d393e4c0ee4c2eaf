// Arguments completed into statements by the driver (interpolateParams=true) reach
// qob-server and come back byte for byte: every byte value as a byte string, every byte
// value that text can hold, multi-byte characters of every length.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sql/sql.h"
#include "tests/support/in_process_db.h"

namespace qob::testing {
namespace {

class InterpolationRoundTrip : public InProcessDBTest {
 protected:
  void SetUp() override {
    InProcessDBTest::SetUp();
    if (!HasFatalFailure()) MustExec("CREATE TABLE r (id INTEGER, v)");
  }

  // Stores every value under its index, reads all back, and looks each up by itself.
  void ExpectRoundTrip(const std::vector<sql::Arg>& values,
                       const std::function<std::string(const sql::Arg&)>& bytesOf) {
    for (size_t i = 0; i < values.size(); ++i)
      MustExec("INSERT INTO r VALUES (?, ?)", {static_cast<int64_t>(i), values[i]});

    auto rows = db_->Query("SELECT id, v FROM r ORDER BY id");
    ASSERT_TRUE(rows.ok()) << rows.error();
    size_t read = 0;
    std::optional<int64_t> id;
    std::optional<std::string> value;
    while (rows->Next()) {
      ASSERT_FALSE(rows->Scan(id, value));
      ASSERT_EQ(id, static_cast<int64_t>(read));
      EXPECT_EQ(value, bytesOf(values[read])) << "value " << read;
      ++read;
    }
    EXPECT_FALSE(rows->Err());
    EXPECT_EQ(read, values.size());

    // The same argument in a condition finds its own row and no other.
    for (size_t i = 0; i < values.size(); ++i) {
      int64_t found = -1, matches = -1;
      sql::Error error = db_->QueryRow("SELECT min(id), count(*) FROM r WHERE v = ?", {values[i]})
                             .Scan(found, matches);
      ASSERT_FALSE(error) << error;
      EXPECT_EQ(found, static_cast<int64_t>(i));
      EXPECT_EQ(matches, 1) << "value " << i;
    }
  }
};

TEST_F(InterpolationRoundTrip, EveryByteValueAsBytes) {
  std::vector<sql::Arg> values;
  std::string all;
  for (int b = 0; b < 256; ++b) {
    values.emplace_back(sql::Bytes{std::string(1, static_cast<char>(b))});
    all += static_cast<char>(b);
  }
  values.emplace_back(sql::Bytes{all});
  values.emplace_back(
      sql::Bytes{std::string(all.rbegin(), all.rend()) + std::string("\\'\"\0\n\r\x1a", 7)});
  ExpectRoundTrip(values,
                  [](const sql::Arg& arg) { return std::get<sql::Bytes>(arg.value()).data; });
}

// Text travels inside the statement, which the protocol carries as UTF-8: every byte
// value that UTF-8 text can hold, alone where it is a character by itself and inside
// characters of two, three and four bytes otherwise.
TEST_F(InterpolationRoundTrip, EveryByteValueOfTextAndMultiByteCharacters) {
  std::vector<std::string> texts;
  std::string ascii;
  for (int c = 0; c < 128; ++c) {
    texts.push_back(std::string(1, static_cast<char>(c)));
    ascii += static_cast<char>(c);
  }
  texts.push_back(ascii);
  // Every continuation byte after C2, then each lead byte with its smallest continuation.
  std::string leads;
  for (int c = 0x80; c <= 0xBF; ++c) leads += std::string("\xC2") + static_cast<char>(c);
  for (int l = 0xC3; l <= 0xDF; ++l) leads += std::string(1, static_cast<char>(l)) + "\x80";
  leads += "\xE0\xA0\x80";
  for (int l = 0xE1; l <= 0xEF; ++l) leads += std::string(1, static_cast<char>(l)) + "\x80\x80";
  leads += "\xF0\x90\x80\x80";
  for (int l = 0xF1; l <= 0xF4; ++l) leads += std::string(1, static_cast<char>(l)) + "\x80\x80\x80";
  texts.push_back(leads);
  for (const char* text : {
           "\xC3\xA9t\xC3\xA9",                                             // été
           "\xE2\x82\xAC 100",                                              // € 100
           "\xF0\x9F\x98\x80\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",  // emoji, a ZWJ sequence
           "\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEF\xBB\xBF",  // U+10FFFF, U+FFFD, a byte order mark
           "e\xCC\x81 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5\xE6\x9C\xAC",  // combining,
                                                                                   // Hebrew, CJK
           "O'Reilly \"quoted\" \\ back\\slash \\n not a newline",
       })
    texts.push_back(text);
  texts.push_back(std::string("a\0\xE2\x82\xAC\0", 6));  // NUL among multi-byte characters

  // The fixture covers every byte that may appear in UTF-8 (all but C0, C1, F5..FF).
  std::vector<bool> seen(256, false);
  for (const std::string& text : texts)
    for (unsigned char byte : text) seen[byte] = true;
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(seen[b], !(b == 0xC0 || b == 0xC1 || b >= 0xF5)) << "byte " << b;

  std::vector<sql::Arg> values(texts.begin(), texts.end());
  ExpectRoundTrip(values, [](const sql::Arg& arg) { return std::get<std::string>(arg.value()); });
}

// Text that is not UTF-8 cannot travel in a statement: the call fails, nothing is stored,
// and the connection goes on.
TEST_F(InterpolationRoundTrip, TextThatIsNotUtf8FailsCleanly) {
  for (const std::string& text : {std::string("\xFF"), std::string("ab\xC0\x80"),
                                  std::string("\xE2\x82"), std::string("\xED\xA0\x80")}) {
    auto result = db_->Exec("INSERT INTO r VALUES (1, ?)", {text});
    EXPECT_FALSE(result.ok());
  }
  int64_t count = -1;
  ASSERT_FALSE(db_->QueryRow("SELECT count(*) FROM r").Scan(count));
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qob::testing
