#include "shell/statement_splitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qob::testing {
namespace {

using shell::SplitStatements;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(SplitStatements, CutsAtSemicolonsOutsideQuotesAndComments) {
  struct Case {
    std::string text;
    std::vector<std::string> statements;
  };
  // clang-format off
  const Case cases[] = {
      {"delete from t\nwhere id = 1;\n", {"delete from t\nwhere id = 1;", "\n"}},
      {"a;b;c", {"a;", "b;", "c"}},
      {"select 'x;y', \"p;q\", `r;s`; next", {"select 'x;y', \"p;q\", `r;s`;", " next"}},
      {"select 'it''s;';x", {"select 'it''s;';", "x"}},
      {"select 1 -- one; two\n;z", {"select 1 -- one; two\n;", "z"}},
      {"select /* a; b */ 1;", {"select /* a; b */ 1;"}},
      {"select 'open; never closed", {"select 'open; never closed"}},
      {"select /* open; never closed", {"select /* open; never closed"}},
      {";;", {";", ";"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_THAT(SplitStatements(c.text), ElementsAreArray(c.statements)) << c.text;
  }
  EXPECT_THAT(SplitStatements(""), IsEmpty());
  EXPECT_THAT(SplitStatements("-- only a comment"), ElementsAre("-- only a comment"));
}

}  // namespace
}  // namespace qob::testing
