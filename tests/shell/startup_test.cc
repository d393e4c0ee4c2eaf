/*
 * Checks two helpers on their own: ComposeDSN, which joins settings and password into the driver's
 * connection string, and TrimSpace, which strips white space from both ends of a text.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include "shell/trim.h"

namespace qob::testing {
namespace {

using shell::Settings;
using shell::TrimSpace;

TEST(ComposeDSN, PutsEverySettingInPlaceWithoutEscaping) {
  struct Case {
    Settings settings;
    std::string password;
    std::string dsn;
  };
  const Case cases[] = {
      {Settings{}, "secret", "system:secret@tcp(0.0.0.0:5461)/master?interpolateParams=true"},
      {Settings{}, "", "system:@tcp(0.0.0.0:5461)/master?interpolateParams=true"},
      {Settings{}, "a/b@c?d:e", "system:a/b@c?d:e@tcp(0.0.0.0:5461)/master?interpolateParams=true"},
      {Settings{"ann", "shop", "db.example", "7000", "unix"}, "pw",
       "ann:pw@unix(db.example:7000)/shop?interpolateParams=true"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeDSN(c.settings, c.password), c.dsn);
}

// Wide spaces are matched as whole UTF-8 sequences: U+3000 is E3 80 80, so E3 80 alone stays.
TEST(TrimSpace, RemovesAsciiAndUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {" \t secret \r\n", "secret"},
      {"\v\fa b\t c\n", "a b\t c"},
      {"\u00A0\u3000select 1\u2003\u0085", "select 1"},
      {" \t\r\n", ""},
      {"", ""},
      // Bytes that merely start like a wide space are kept.
      {"\xC2", "\xC2"},
      {"\xE3\x80", "\xE3\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qob::testing
