/*
 * Checks the driver's fixed error values and the layout of its error log. Both are matched against
 * exact text, so a change of wording or format has to be made here too.
 */
#include "driver/errors.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qob::testing {
namespace {

TEST(Errors, FixedValuesCarryTheirMessagesAndCompareByIdentity) {
  const std::pair<const sql::Error*, std::string_view> cases[] = {
      {&errInvalidDSNNoSlash, "invalid DSN: missing the slash separating the database name"},
      {&errInvalidDSNAddr, "invalid DSN: network address not terminated (missing closing brace)"},
      {&errInvalidDSNUnescaped, "invalid DSN: did you forget to escape a param value?"},
      {&ErrInvalidConn, "invalid connection"},
  };
  for (auto [err, message] : cases) {
    EXPECT_EQ(err->message(), message);
    const sql::Error copy = *err;
    EXPECT_TRUE(copy == *err);
    // An error newly built from the same text must not equal the fixed value, while a copy must:
    // equality follows identity, not the message.
    EXPECT_FALSE(sql::Error(std::string(message)) == *err) << message;
  }
}

TEST(ErrLog, WritesOneWholeLineWithPrefixTimeAndCallSite) {
  ::testing::internal::CaptureStderr();
  errLog().Print(ErrInvalidConn.message());
  // Refers to the Print call directly above; a line put between the two breaks the expected call
  // site.
  const int line = __LINE__ - 1;
  // This message brings its own newline, and the pattern, which must match the whole output,
  // allows no second one.
  errLog().Print("second\n");
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, ::testing::MatchesRegex(
                       "\\[qob\\] [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                       "errors_test\\.cc:" +
                       std::to_string(line) +
                       ": invalid connection\n"
                       "\\[qob\\] [^\n]*: second\n"));
}

}  // namespace
}  // namespace qob::testing
