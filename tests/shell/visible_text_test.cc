/*
 * Checks that VisibleText turns control characters and invalid UTF-8 into readable escapes and
 * leaves other text alone.
 */
#include "shell/visible_text.h"

#include <gtest/gtest.h>

namespace qob::testing {
namespace {

TEST(VisibleText, ControlCharactersAndBrokenUtf8BecomeEscapesAndTheRestStays) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {"plain 100% text", "plain 100% text"},
      {"\x1B[?1049h", "\\x1B[?1049h"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x9B" "31m", "c1 \\u009B31m"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009F\xC2\xA0"},  // no-break space is no control
      {"gr\xC3\xBC\xC3\x9F \xE6\x97\xA5 \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"bad \xFF\xC3 end \xE6\x97", "bad \\xFF\\xC3 end \\xE6\\x97"},
      {"back\\slash", "back\\slash"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(shell::VisibleText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace qob::testing
