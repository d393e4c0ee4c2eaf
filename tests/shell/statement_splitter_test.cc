/*
 * Checks how SQL text is cut into statements and how the end of a text is judged. SplitStatements
 * returns the pieces, while EndOf tells in which place the text stops and whether a statement is
 * there and finished. Both must agree on quotes and comments, since a semicolon inside either ends
 * nothing.
 */
#include "shell/statement_splitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qob::testing {
namespace {

using shell::EndOf;
using shell::SplitStatements;
using shell::TextEnd;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each semicolon stays with its statement and nothing is trimmed, so the pieces joined give the
// text back; even a lone "\n" after the last semicolon is a piece. An open quote or comment runs
// to the end of the text.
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

// White space and comments count as nothing: they leave a text empty, and they do not undo a
// semicolon before them. Thus "select 1; -- done" is terminated although it ends in a comment,
// while the semicolon in "select 1 -- no;" does not count.
TEST(EndOf, TellsWhereATextEndsByTheSameRules) {
  using Place = TextEnd::Place;
  struct Case {
    std::string text;
    // Both quote characters give kQuoted; the backquote has a place of its own.
    Place place;
    bool empty;
    bool terminated;
  };
  // clang-format off
  const Case cases[] = {
      {"",                          Place::kCode,         true,  false},
      {"  \n\t",                    Place::kCode,         true,  false},
      {"select 1",                  Place::kCode,         false, false},
      {"select 1;  \n",             Place::kCode,         false, true},
      {"select 1; -- done",         Place::kLineComment,  false, true},
      {"select 1 -- no;\n",         Place::kCode,         false, false},
      {"select 1 /* x; */",         Place::kCode,         false, false},
      {"select 1; /* open",         Place::kBlockComment, false, true},
      {"select ';",                 Place::kQuoted,       false, false},
      {"select \"a;",               Place::kQuoted,       false, false},
      {"select `a;",                Place::kBackquoted,   false, false},
      {"select 'it''s';",           Place::kCode,         false, true},
      {"select ';'",                Place::kCode,         false, false},
      {"-- only a comment",         Place::kLineComment,  true,  false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const TextEnd end = EndOf(c.text);
    EXPECT_EQ(end.place, c.place) << c.text;
    EXPECT_EQ(end.empty, c.empty) << c.text;
    EXPECT_EQ(end.terminated, c.terminated) << c.text;
  }
}

}  // namespace
}  // namespace qob::testing
