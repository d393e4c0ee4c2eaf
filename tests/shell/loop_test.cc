/*
 * Runs the command loop on plain text input with a scripted database behind it, and checks what a
 * run leaves behind: the text written, the statements the database received and the count of
 * accepted commands. Answers, where a test needs them, are scripted before the loop starts. Input
 * is not echoed, so prompts and results stand directly next to each other in the expected text. A
 * statement without an answer fails, which serves both as the error case and as a sign of the path
 * a line took.
 */
#include "shell/loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/shell/loop_run.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CommandLoop, ExitWordsInAnyCaseEndTheLoopWithoutSendingAnything) {
  for (std::string word : {"exit", "Exit", "EXIT", "c", "C", "close", "ClOsE", " \texit \r"}) {
    FakeDatabase database;
    // The select after the word would show up as a received statement, and as a second prompt, if
    // the loop went on.
    const LoopRun run = RunLoop(database, word + "\nselect 1\n");
    EXPECT_EQ(run.out, "qob>") << word;
    EXPECT_EQ(run.cmdNumber, 0);
    EXPECT_THAT(database.received(), IsEmpty());
  }
}

TEST(CommandLoop, HelpAndVersionWordsAreAnsweredLocally) {
  FakeDatabase database;
  // A word counts only when it is the whole line: "help me" is sent as a statement, fails and
  // leaves the count at 0.
  const LoopRun run = RunLoop(database, "h\nHELP\nv\nVersion\nhelp me\nexit\n");
  EXPECT_THAT(run.out, MatchesRegex("qob><banner>\nqob><banner>\n"
                                    "qob>Version: 1\\.0\\.4\nqob>Version: 1\\.0\\.4\n"
                                    "qob>" +
                                    StatementErrorLine("no answer for help me") + "qob>"));
  EXPECT_THAT(database.received(), ElementsAre("help me"));
  EXPECT_EQ(run.cmdNumber, 0);
}

TEST(CommandLoop, BlankLinesOnlyBringThePromptBack) {
  FakeDatabase database;
  // The third line is a no-break space in UTF-8, which counts as blank too. Three blank lines and
  // the exit word make four prompts.
  const LoopRun run = RunLoop(database, "\n \t \r\n\xC2\xA0\nexit\n");
  EXPECT_EQ(run.out, "qob>qob>qob>qob>");
  EXPECT_THAT(database.received(), IsEmpty());
}

// The test for "select" ignores case and comes after trimming, and it looks no further than those
// bytes. So "SELECTED" is a query, while a "with" that yields rows is a statement.
TEST(CommandLoop, FirstSixBytesDecideBetweenQueryAndStatement) {
  struct Case {
    std::string line;
    std::string sent;
    bool query;
  };
  const Case cases[] = {
      {"select 1", "select 1", true},
      {"SELECT 1", "SELECT 1", true},
      {"select", "select", true},
      {"  \tSeLeCt 1  ", "SeLeCt 1", true},
      {"SELECTED", "SELECTED", true},
      {"selec", "selec", false},
      {"exit;", "exit;", false},
      {"(select 1)", "(select 1)", false},
      {"with t as (select 1) select * from t", "with t as (select 1) select * from t", false},
  };
  for (const Case& c : cases) {
    FakeDatabase database;  // answers nothing: the error line shows which path was taken
    const LoopRun run = RunLoop(database, c.line + "\n");
    // The two error lines differ in shape: a query's has local time and no blank lines, a
    // statement's has UTC and line feeds around it. Neither pattern fits the other's line.
    const std::string errorLine = c.query ? QueryErrorLine("no answer for " + c.sent)
                                          : StatementErrorLine("no answer for " + c.sent);
    EXPECT_THAT(run.out, MatchesRegex("qob>" + errorLine + "qob>")) << c.line;
    EXPECT_THAT(database.received(), ElementsAre(c.sent));
    EXPECT_EQ(run.cmdNumber, 0);
  }
}

TEST(CommandLoop, StatementTableThenTwoLineFeeds) {
  FakeDatabase database;
  database.AnswerExec("insert into t values (1)", ExecAnswer{0, 1});
  const LoopRun run = RunLoop(database, "insert into t values (1)\n");
  EXPECT_EQ(run.out,
            "qob>"
            "\n Insert Id         Rows Affexted    "
            "\n---------------   ---------------   "
            "\n 0                1                 "
            "\n\nqob>");
  EXPECT_EQ(run.cmdNumber, 1);
}

// The column grows from 18 to 21 characters, one space, 17 digits and three spaces, while its rule
// stays at 15 hyphens. The negative row count is shown as it came.
TEST(CommandLoop, SeventeenDigitInsertIdWidensItsColumn) {
  FakeDatabase database;
  database.AnswerExec("insert", ExecAnswer{12345678901234567, -3});
  EXPECT_EQ(RunLoop(database, "insert\n").out,
            "qob>"
            "\n Insert Id            Rows Affexted    "
            "\n---------------      ---------------   "
            "\n 12345678901234567   -3                "
            "\n\nqob>");
}

TEST(CommandLoop, CountsOnlyWhatTheDatabaseAccepted) {
  FakeDatabase database;
  database.AnswerExec("create table t (id int)", ExecAnswer{});
  database.AnswerQuery("select id from t", Table{{"id"}, {"INT64"}, {{int64_t{7}}}});
  const LoopRun run =
      RunLoop(database, "create table t (id int)\nbogus\nselect id from t\nselect nothing\nexit\n");
  // The create and the first select are accepted; "bogus" and the last select are sent but fail,
  // and neither failure stops the loop.
  EXPECT_EQ(run.cmdNumber, 2);
  EXPECT_THAT(database.received(), ElementsAre("create table t (id int)", "bogus",
                                               "select id from t", "select nothing"));
  // The query's table, ended by the loop's two line feeds, between two prompts.
  EXPECT_NE(run.out.find("qob>\n id     \n ----   \n 7      \n\nqob>"), std::string::npos)
      << run.out;
}

TEST(CommandLoop, UnsupportedColumnTypeIsAQueryErrorButCounts) {
  FakeDatabase database;
  database.AnswerQuery("select x", Table{{"x"}, {"UNDEF"}, {{sql::Null{}}}});
  const LoopRun run = RunLoop(database, "select x\n");
  EXPECT_THAT(run.out,
              MatchesRegex("qob>" + QueryErrorLine("unsupported type: UNDEF") + "\n\nqob>"));
  // The database accepted the query before its column type was refused, so it counts and the
  // closing line feeds are written. A query the database rejects gets neither.
  EXPECT_EQ(run.cmdNumber, 1);
}

TEST(CommandLoop, EndOfInputEndsTheLoopAfterALastLineWithoutLineFeed) {
  FakeDatabase database;
  database.AnswerExec("delete from t", ExecAnswer{0, 4});
  const LoopRun run = RunLoop(database, "delete from t");
  EXPECT_THAT(database.received(), ElementsAre("delete from t"));
  EXPECT_EQ(run.cmdNumber, 1);
  EXPECT_THAT(run.out, ::testing::EndsWith("\n\nqob>"));

  FakeDatabase idle;
  EXPECT_EQ(RunLoop(idle, "").out, "qob>");
}

}  // namespace
}  // namespace qob::testing
