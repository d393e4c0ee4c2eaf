// Meta-commands and the output formats they choose, through the command loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "absl/time/time.h"
#include "platform/private_data.h"
#include "shell/help_text.h"
#include "shell/meta_commands.h"
#include "tests/shell/loop_run.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Only the first two fields are set, so this terminal is not an edited one and widths are not
// measured in screen cells.
const shell::Screen kTerminal{true, [] { return 80; }};

// Gives one fixed instant in the named zone, so two calls differ only in how the time is written:
// 13:07:09.5 +0000 in UTC, 08:07:09.5 -0500 in New York.
sql::Time InZone(const char* zoneName) {
  absl::TimeZone zone;
  // An ASSERT here would not compile, since it returns without a value and this function has one
  // to return.
  EXPECT_TRUE(absl::LoadTimeZone(zoneName, &zone));
  return sql::Time{absl::FromUnixMillis(1709644029500), zone};  // 2024-03-05 13:07:09.5 UTC
}

// Two rows that need every kind of care: quotes, commas, a line break, NULL beside an
// empty text, bytes, a zone west of UTC.
Table Awkward() {
  // One column for each kind of value the formats treat differently. The second row sets NULL and
  // an empty text side by side, because a format that writes both alike loses the difference.
  return Table{
      {"id", "name", "price", "ok", "raw", "at"},
      {"INT64", "STRING", "FLOAT64", "BOOL", "BYTEARRAY", "TIMESTAMP"},
      {{int64_t{1}, std::string("a,b \"q\"\nline"), 1.5, true, sql::Bytes{"hi"}, InZone("UTC")},
       {sql::Null{}, std::string(""), sql::Null{}, false, sql::Bytes{""},
        InZone("America/New_York")}}};
}

TEST(MetaCommands, EachAnswersOnTheTerminalAndNothingIsSentOrCounted) {
  struct Case {
    std::string line;
    std::string answer;  // a pattern
  };
  // clang-format off
  const Case cases[] = {
      {"\\x", Literal("Expanded output is on.\n")},
      {"\\x on", Literal("Expanded output is on.\n")},
      {"\\x off", Literal("Expanded output is off.\n")},
      {"\\x auto", Literal("Expanded output is auto.\n")},
      {"\\x maybe", QueryErrorLine("\\x: expected on, off or auto, not maybe")},
      {"\\format", Literal("Output format is aligned.\n")},
      {"\\format   json ", Literal("Output format is json.\n")},
      {"\\format xml", QueryErrorLine("\\format: expected aligned, csv, tsv or json, not xml")},
      {"\\timing", Literal("Timing is on.\n")},
      {"\\timing off", Literal("Timing is off.\n")},
      {"\\timing 1", QueryErrorLine("\\timing: expected on or off, not 1")},
      {"\\o", Literal("Results go to the terminal.\n")},
      {"\\o /nonexistent/dir/out.txt", QueryErrorLine("\\o: /nonexistent/dir/out.txt: No such file or directory")},
      {"\\i", QueryErrorLine("\\i: a file name is needed")},
      {"\\i /nonexistent.sql", QueryErrorLine("\\i /nonexistent.sql: No such file or directory")},
      {"\\i /", QueryErrorLine("\\i /: Is a directory")},
      {"\\multiline", Literal("Multi-line statements are on.\n")},
      {"\\multiline off", Literal("Multi-line statements are off.\n")},
      {"\\multiline yes", QueryErrorLine("\\multiline: expected on or off, not yes")},
      {"\\bail on", Literal("The first failure ends the shell.\n")},
      {"\\bail off", Literal("Failures no longer end the shell.\n")},
      {"\\bail 1", QueryErrorLine("\\bail: expected on or off, not 1")},
      {"\\pager", Literal("Paging is auto.\n")},
      {"\\pager off", Literal("Paging is off.\n")},
      {"\\pager on", Literal("Paging is on.\n")},
      {"\\pager less", QueryErrorLine("\\pager: expected on, off or auto, not less")},
      {"\\nope", QueryErrorLine("unknown command \\nope; \\? lists the commands")},
      {"\\", QueryErrorLine("unknown command \\; \\? lists the commands")},
      {"\\X", QueryErrorLine("unknown command \\X; \\? lists the commands")},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case has its own loop, so switches start from their defaults: \x alone turns expanded
    // output on, and \format alone reports aligned. A refused argument is answered with the error
    // line a query would get.
    FakeDatabase database;
    const LoopRun run = RunLoop(database, c.line + "\n");
    // The pattern has to match the whole output, so an extra prompt or a stray line feed after the
    // answer fails the case as well.
    EXPECT_THAT(run.out, MatchesRegex("qob>" + c.answer + "qob>")) << c.line;
    EXPECT_THAT(database.received(), IsEmpty());
    EXPECT_EQ(run.cmdNumber, 0);
  }
}

TEST(MetaCommands, HelpListsTheWordsAndEveryMetaCommand) {
  FakeDatabase database;
  const std::string out = RunLoop(database, "\\?\n").out;
  // The two spaces on either side tie each item to the start of a line and to the end of its usage
  // column, so a mention inside a description does not count.
  for (const char* item :
       {"exit, close, c", "help, h", "version, v", "\\?", "\\x [on|off|auto]",
        "\\format aligned|csv|tsv|json", "\\timing [on|off]", "\\o [file]", "\\i file"}) {
    EXPECT_THAT(out, HasSubstr("\n  " + std::string(item) + "  ")) << item;
  }
  // The section the table of meta-commands makes, in the columns of the whole list.
  // clang-format off
  EXPECT_THAT(out, HasSubstr(
      "Meta-commands (a backslash first; never sent, never counted):\n"
      "  \\?                            show this list\n"
      "  \\l                            list the databases\n"
      "  \\dt                           list the tables of the current database\n"
      "  \\d [table]                    a table's columns: name, type, nullable, default, key\n"
      "  \\x [on|off|auto]              a block per row (auto: when too wide; alone: switch)\n"
      "  \\format aligned|csv|tsv|json  how rows are written (alone: show it)\n"
      "  \\timing [on|off]              show each statement's time (alone: switch)\n"
      "  \\pager [on|off|auto]          rows through a pager at a terminal (auto: too big)\n"
      "  \\multiline [on|off]           at a terminal, Enter waits for the ; (alone: switch)\n"
      "  \\bail [on|off]                the first failure ends the shell, status 1 (alone: switch)\n"
      "  \\o [file]                     append results to a file (alone: to the terminal)\n"
      "  \\i file                       run a file's lines as if typed, up to a failure\n"
      "  \\q                            end the session, as exit does\n"
      "Anything else:\n"));
  // clang-format on
}

// Walks the command table itself, so an entry added there is checked for a help line and for
// dispatch without touching this test. The expected section in the help test above is written out
// in full and does need the new line.
TEST(MetaCommands, OneTableServesDispatchHelpAndCompletion) {
  const std::string help = shell::HelpText();
  std::vector<std::string_view> names;
  for (const shell::MetaCommand& command : shell::MetaCommands()) {
    names.push_back(command.name);
    EXPECT_THAT(help, HasSubstr("\n  " + std::string(command.usage) + "  ")) << command.name;
    EXPECT_TRUE(command.usage.starts_with(command.name)) << command.name;
    FakeDatabase database;
    // Run alone and without scripted answers, several commands fail: \i lacks its file name and \l
    // gets no answer from the database. Those failures still prove the name was dispatched, so
    // only "unknown command" is ruled out.
    const LoopRun run = RunLoop(database, std::string(command.name) + "\n");
    EXPECT_THAT(run.out, Not(HasSubstr("unknown command"))) << command.name;
  }
  // Compares order as well as content: the names must come in the order of the table.
  EXPECT_EQ(shell::MetaCommandNames(), names);
  EXPECT_THAT(names,
              ::testing::IsSupersetOf({"\\?", "\\l", "\\dt", "\\d", "\\x", "\\format", "\\timing",
                                       "\\pager", "\\multiline", "\\bail", "\\o", "\\i", "\\q"}));
}

TEST(MetaCommands, QuitEndsTheSessionAsAnExitWordDoes) {
  FakeDatabase database;
  database.AnswerExec("delete", ExecAnswer{0, 1});
  // The delete after \q must not reach the database, and the output must end with the prompt at
  // which \q was typed.
  const LoopRun run = RunLoop(database, "delete\n\\q\ndelete\n");
  EXPECT_THAT(database.received(), ElementsAre("delete"));
  EXPECT_EQ(run.cmdNumber, 1);
  EXPECT_TRUE(run.out.ends_with("\n\nqob>")) << run.out;
}

// The rest of the line after \d is one name, spaces included. Quotes that enclose it are taken off
// and doubled ones inside become single; then the name is put in backquotes with its own
// backquotes doubled. So "a""b" becomes a"b and is sent as `a"b`. An opening backquote without its
// partner is part of the name, which is why `half is sent as ```half`.
TEST(SchemaCommands, RunTheCatalogStatementsWithTheNameQuotedAndShowAnAlignedTable) {
  struct Case {
    std::string line;
    std::string statement;
  };
  // clang-format off
  const Case cases[] = {
      {"\\l", "SHOW DATABASES"},
      {"\\dt", "SHOW TABLES"},
      {"\\d", "SHOW TABLES"},
      {"\\d t", "SHOW COLUMNS FROM `t`"},
      {"\\d   my table ", "SHOW COLUMNS FROM `my table`"},
      {"\\d `T`", "SHOW COLUMNS FROM `T`"},
      {"\\d \"a\"\"b\"", "SHOW COLUMNS FROM `a\"b`"},
      {"\\d `a``b`", "SHOW COLUMNS FROM `a``b`"},
      {"\\d x` union select 1; --", "SHOW COLUMNS FROM `x`` union select 1; --`"},
      {"\\d `half", "SHOW COLUMNS FROM ```half`"},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeDatabase database;
    // The answer is found by the exact statement text, so a name quoted in another way would give
    // an error line instead of the table.
    database.AnswerQuery(c.statement, Table{{"name"}, {"STRING"}, {{std::string("master")}}});
    const LoopRun run = RunLoop(database, c.line + "\n");
    EXPECT_THAT(database.received(), ElementsAre(c.statement)) << c.line;
    EXPECT_EQ(run.out, "qob>\n name     \n ------   \n master   \n\nqob>") << c.line;
    // These statements do reach the database but are not the user's own, so they leave the count
    // alone.
    EXPECT_EQ(run.cmdNumber, 0) << c.line;
  }
  FakeDatabase database;
  const LoopRun run = RunLoop(database, "\\d nope\n");
  EXPECT_THAT(
      run.out,
      MatchesRegex("qob>" + QueryErrorLine("no answer for SHOW COLUMNS FROM `nope`") + "qob>"));
}

TEST(Bail, TheFirstFailureEndsTheLoopAlsoInsideAFile) {
  ScratchDir dir;
  // The file is written by a temporary stream, which closes at the end of its own statement. The
  // text is therefore on disk before the loop opens the file; the other tests here write their
  // files in the same way.
  const std::string script = dir.path().string() + "/script.sql";
  { std::ofstream(script) << "delete\nbogus\ndelete\n"; }
  for (const std::string& failing : {std::string("bogus\n"), "\\i " + script + "\n"}) {
    FakeDatabase database;
    database.AnswerExec("delete", ExecAnswer{0, 1});
    sql::DB db = database.Open();
    std::istringstream in("\\bail on\n" + failing + "delete\n");
    std::ostringstream out;
    // The loop is called on a session built here because this form returns why it ended, which
    // RunLoop does not pass on.
    shell::Session session(db, out, {}, "<banner>");
    const std::unique_ptr<shell::LineSource> lines = shell::PlainLines(in, out);
    EXPECT_EQ(shell::RunCommandLoop(session, *lines), shell::LoopEnd::kBailed) << failing;
    // With the script, its first delete is received, then "bogus". Neither the delete after it in
    // the file nor the one typed after \i may follow, so "bogus" has to be the last.
    EXPECT_EQ(database.received().back(), "bogus") << failing;
  }
  // The counterpart without \bail: both failures are sent, and the loop ends only because its
  // input does.
  FakeDatabase database;
  sql::DB db = database.Open();
  std::istringstream in("bogus\nbogus\n");
  std::ostringstream out;
  shell::Session session(db, out, {}, "<banner>");
  const std::unique_ptr<shell::LineSource> lines = shell::PlainLines(in, out);
  EXPECT_EQ(shell::RunCommandLoop(session, *lines), shell::LoopEnd::kInputEnded);
  EXPECT_THAT(database.received(), ElementsAre("bogus", "bogus"));
}

// Runs one query and one statement in each format. NULL and an empty text stay apart: CSV writes
// nothing for NULL and "" for the text, TSV writes \N and nothing, JSON null and "". The bytes of
// "hi" are the decimals [104 105] except in JSON, where they are base64, aGk=. JSON also writes
// the time in its T form with a colon in the offset.
TEST(OutputFormats, EachWritesTheRowsAndTheStatementOutcome) {
  struct Case {
    std::string choice;
    shell::Screen screen;
    std::string rows;       // the query's output, up to the next prompt
    std::string statement;  // the statement's
  };
  // clang-format off
  const Case cases[] = {
      {"\\format csv", {},
       "id,name,price,ok,raw,at\r\n"
       "1,\"a,b \"\"q\"\"\nline\",1.5,true,[104 105],2024-03-05 13:07:09.5 +0000 UTC\r\n"
       ",\"\",,false,[],2024-03-05 08:07:09.5 -0500 EST\r\n",
       "insert_id,rows_affected\r\n7,2\r\n"},
      // On a terminal the line break shows as an escape; the field stays quoted for its comma.
      {"\\format csv", kTerminal,
       "id,name,price,ok,raw,at\r\n"
       "1,\"a,b \"\"q\"\"\\nline\",1.5,true,[104 105],2024-03-05 13:07:09.5 +0000 UTC\r\n"
       ",\"\",,false,[],2024-03-05 08:07:09.5 -0500 EST\r\n",
       "insert_id,rows_affected\r\n7,2\r\n"},
      {"\\format tsv", {},
       "id\tname\tprice\tok\traw\tat\n"
       "1\ta,b \"q\"\\nline\t1.5\ttrue\t[104 105]\t2024-03-05 13:07:09.5 +0000 UTC\n"
       "\\N\t\t\\N\tfalse\t[]\t2024-03-05 08:07:09.5 -0500 EST\n",
       "insert_id\trows_affected\n7\t2\n"},
      {"\\format json", {},
       "{\"id\":1,\"name\":\"a,b \\\"q\\\"\\nline\",\"price\":1.5,\"ok\":true,\"raw\":\"aGk=\","
       "\"at\":\"2024-03-05T13:07:09.5+00:00\"}\n"
       "{\"id\":null,\"name\":\"\",\"price\":null,\"ok\":false,\"raw\":\"\","
       "\"at\":\"2024-03-05T08:07:09.5-05:00\"}\n",
       "{\"insert_id\":7,\"rows_affected\":2}\n"},
      {"\\x on", kTerminal,
       "\n-[ RECORD 1 ]-"
       "\nid    | 1"
       "\nname  | a,b \"q\"\\nline"
       "\nprice | 1.5"
       "\nok    | true"
       "\nraw   | [104 105]"
       "\nat    | 2024-03-05 13:07:09.5 +0000 UTC"
       "\n-[ RECORD 2 ]-"
       "\nid    | NULL"
       "\nname  | "
       "\nprice | NULL"
       "\nok    | false"
       "\nraw   | []"
       "\nat    | 2024-03-05 08:07:09.5 -0500 EST"
       "\n\n",
       // Expanded output is for rows; a statement's outcome stays a table.
       "\n Insert Id         Rows Affexted    "
       "\n---------------   ---------------   "
       "\n 7                2                 "
       "\n\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeDatabase database;
    database.AnswerQuery("select *", Awkward());
    database.AnswerExec("insert", ExecAnswer{7, 2});
    const LoopRun run = RunLoop(database, c.choice + "\nselect *\ninsert\n", c.screen);
    // The search starts at 4 to step over the first prompt and finds the one after the choice's
    // answer. For \format csv that answer is 22 characters, so the prompt is at 26 and the rows
    // begin at 30. This relies on the rows not containing the prompt's text.
    const size_t rowsAt = run.out.find("qob>", 4) + 4;
    const size_t statementAt = run.out.find("qob>", rowsAt) + 4;
    EXPECT_EQ(run.out.substr(rowsAt, statementAt - 4 - rowsAt), c.rows) << c.choice;
    // What is left after the third prompt is the statement's output and the prompt at the end of
    // input.
    EXPECT_EQ(run.out.substr(statementAt), c.statement + "qob>") << c.choice;
    EXPECT_EQ(run.cmdNumber, 2);
  }
}

TEST(OutputFormats, ExpandedAutoTakesOverOnlyWhenTheTableIsWiderThanTheTerminal) {
  // The width comes from one leading space plus, for each column, its content and three spaces.
  // Content is at least the longest name plus 2, here 4 + 2 = 6 for "id", and 20 for the long
  // value: 1 + (6 + 3) + (20 + 3) = 33.
  const Table table{{"id", "name"}, {"INT64", "STRING"}, {{int64_t{1}, std::string(20, 'x')}}};
  const std::string aligned =
      "\n id       name                   "
      "\n ------   ------                 "
      "\n 1        xxxxxxxxxxxxxxxxxxxx   \n\n";
  const std::string expanded = "\n-[ RECORD 1 ]-\nid   | 1\nname | xxxxxxxxxxxxxxxxxxxx\n\n";
  struct Case {
    // A table exactly as wide as the terminal stays aligned, and one column less switches to
    // blocks. With a width of 0 nothing is compared and the table stays aligned.
    int columns;
    std::string shown;
  };
  // The table is 33 characters wide.
  for (const Case& c : {Case{33, aligned}, Case{32, expanded}, Case{0, aligned}}) {
    FakeDatabase database;
    database.AnswerQuery("select", table);
    // The width is given as a callback that refers to the current case, which lives until the call
    // returns.
    const LoopRun run =
        RunLoop(database, "\\x auto\nselect\n", shell::Screen{true, [&] { return c.columns; }});
    EXPECT_EQ(run.out, "qob>Expanded output is auto.\nqob>" + c.shown + "qob>") << c.columns;
  }
}

TEST(OutputFormats, AtAnEditedTerminalWidthsAreScreenCells) {
  // The name is two characters, six bytes and four screen cells; the value is one character of two
  // cells. The three measures differ, so the padding shows which of them was used.
  const Table table{
      {"\u65E5\u672C", "abc"}, {"STRING", "INT64"}, {{std::string("\uFF21"), int64_t{1}}}};
  // Unlike kTerminal this one sets the fourth field, which is what makes widths count in cells.
  const shell::Screen editing{true, [] { return 80; }, [] { return 24; }, true};
  struct Case {
    shell::Screen screen;
    std::string choice;
    std::string shown;
  };
  // With cells the name is 4 wide, so "abc" gets one space of padding before the bar. On the other
  // terminal the name counts as 2, so it is the name that is padded, to the 3 of "abc".
  const Case cases[] = {
      {editing, "\\x on\n", "\n-[ RECORD 1 ]-\n\u65E5\u672C | \uFF21\nabc  | 1\n\n"},
      {kTerminal, "\\x on\n", "\n-[ RECORD 1 ]-\n\u65E5\u672C  | \uFF21\nabc | 1\n\n"},
      // The rule counts bytes: eight hyphens for the six bytes of the name.
      {editing, "",
       "\n \u65E5\u672C       abc        \n --------   --------   "
       "\n \uFF21         1          \n\n"},
  };
  for (const Case& c : cases) {
    FakeDatabase database;
    database.AnswerQuery("select", table);
    const LoopRun run = RunLoop(database, c.choice + "select\n", c.screen);
    // The last prompt starts 4 from the end, so a backward search from 5 before the end finds the
    // prompt before it, whether or not a choice was typed first.
    EXPECT_EQ(run.out.substr(run.out.rfind("qob>", run.out.size() - 5) + 4), c.shown + "qob>")
        << c.choice;
  }
}

// The rows that did arrive are written before the error, not held back. The aligned and expanded
// forms still close with their two line feeds after the error line; CSV has no such ending.
TEST(OutputFormats, RowsCutShortAreFollowedByTheErrorAndStillCounted) {
  const Table table{{"n"}, {"INT64"}, {{int64_t{1}}, {int64_t{2}}}};
  const std::string endError = "rpc error: code = Unavailable desc = the server went away";
  struct Case {
    std::string choice;
    std::string rows;
    std::string trailer;
  };
  const Case cases[] = {
      {"", "\n n     \n ---   \n 1     \n 2     \n", "\n\n"},
      {"\\format csv\n", "n\r\n1\r\n2\r\n", ""},
      {"\\x\n", "\n-[ RECORD 1 ]-\nn | 1\n-[ RECORD 2 ]-\nn | 2\n", "\n\n"},
  };
  for (const Case& c : cases) {
    FakeDatabase database;
    database.AnswerQuery("select n", table, endError);
    const LoopRun run = RunLoop(database, c.choice + "select n\n");
    EXPECT_THAT(run.out, MatchesRegex(".*qob>" + Literal(c.rows) + QueryErrorLine(endError) +
                                      Literal(c.trailer) + "qob>"))
        << c.choice;
    // The query counts from the moment it was accepted; losing its rows later does not take that
    // back.
    EXPECT_EQ(run.cmdNumber, 1);
  }
}

// The name and the value hold sequences that would clear the screen or switch it. Column widths
// are taken after escaping: the name becomes 8 characters, so its rule has 10 hyphens, and the
// value becomes 17, which sets the padding.
TEST(OutputFormats, ControlCharactersAreEscapedOnATerminalOnly) {
  const Table table{{"a\x1B[2J"}, {"STRING"}, {{std::string("\x1B[?1049h\tx\ny")}}};
  FakeDatabase database;
  database.AnswerQuery("select", table);
  EXPECT_EQ(RunLoop(database, "select\n", kTerminal).out,
            "qob>"
            "\n a\\x1B[2J            "
            "\n ----------          "
            "\n \\x1B[?1049h\\tx\\ny   \n\nqob>");
  // Bytes go out as they are when the output is not a terminal.
  const std::string raw = RunLoop(database, "select\n").out;
  EXPECT_THAT(raw, HasSubstr("\n a\x1B[2J "));
  EXPECT_THAT(raw, HasSubstr("\n \x1B[?1049h "));
  EXPECT_THAT(raw, HasSubstr("x\ny "));
}

TEST(OutputFormats, TooWideToAlignIsAnErrorLineAndOtherFormatsStillWriteIt) {
  // 40,000 columns padded to a 2,000-byte name would make every line 80 MB.
  Table table{.columns = {}, .types = {}, .rows = {}};
  for (int i = 0; i < 40000; ++i) {
    table.columns.push_back(i == 0 ? std::string(2000, 'n') : "c");
    table.types.push_back("INT64");
  }
  table.rows = {std::vector<sql::Value>(40000, int64_t{1})};
  // Expanded output is refused as well as the aligned table, with the same message, and nothing of
  // the result is written before the error line.
  for (const char* choice : {"", "\\x on\n"}) {
    FakeDatabase database;
    database.AnswerQuery("select", table);
    const LoopRun run = RunLoop(database, std::string(choice) + "select\n");
    EXPECT_THAT(run.out, MatchesRegex(".*qob>" +
                                      QueryErrorLine("result too wide to show: 40000 columns and "
                                                     "a name of 2000 bytes; \\format csv, tsv or "
                                                     "json can write it") +
                                      "\n\nqob>"));
    EXPECT_EQ(run.cmdNumber, 1);
  }
  FakeDatabase database;
  database.AnswerQuery("select", table);
  const LoopRun csv = RunLoop(database, "\\format csv\nselect\n");
  // The header is the 2,000-byte name, 39,999 times a comma and "c", and a line end of 2: 82,000
  // bytes. The row is 40,000 digits, 39,999 commas and the line end: 80,001 bytes, written as
  // 40,000 * 2 + 1.
  EXPECT_EQ(csv.out.size(), std::string("qob>Output format is csv.\nqob>").size() + 2000 +
                                size_t{39999} * 2 + 2 + size_t{40000} * 2 + 1 +
                                std::string("qob>").size());
}

// The time also follows a statement that failed, but the row count belongs to queries alone. The
// \timing command that turns this on is not timed itself.
TEST(Timing, EachStatementIsFollowedByItsTimeAndAQueryByItsRows) {
  FakeDatabase database;
  database.AnswerQuery("select n", Table{{"n"}, {"INT64"}, {{int64_t{1}}}});
  database.AnswerExec("delete", ExecAnswer{0, 3});
  const LoopRun run = RunLoop(database, "\\timing on\nselect n\ndelete\nbogus\n");
  const std::string time = "Time: [0-9]+\\.[0-9]{3} ms";
  // The group repeated three times is the statement table, whose heading, rule and values each
  // begin with a line feed; the two line feeds after it close the table.
  EXPECT_THAT(run.out, MatchesRegex("qob>Timing is on\\.\n"
                                    "qob>\n n     \n ---   \n 1     \n\n" +
                                    time +
                                    " \\(1 row\\)\n"
                                    "qob>(\n[^\n]*){3}\n\n" +
                                    time + "\nqob>" + StatementErrorLine("no answer for bogus") +
                                    time + "\nqob>"));
}

// Reads in binary mode so that a \r\n written to the file is compared as it is, without the
// translation Windows does for text.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first select goes to the file, the second to the terminal after \o alone, and the third to
// the file again. The file ends up with its old line and two results, so opening it twice emptied
// it neither time.
TEST(ResultsToAFile, AppendsResultsWhileErrorsAndAnswersStayOnTheTerminal) {
  ScratchDir dir;
  const std::string path = dir.path().string() + "/out.csv";
  { std::ofstream(path, std::ios::binary) << "kept\n"; }
  FakeDatabase database;
  database.AnswerQuery("select n", Table{{"n"}, {"INT64"}, {{int64_t{1}}}});
  const LoopRun run =
      RunLoop(database, "\\format csv\n\\o " + path + "\nselect n\nbogus\n\\o\nselect n\n\\o " +
                            path + "\nselect n\n");
  // Two prompts in a row mark a select whose rows went to the file: nothing of it shows on the
  // terminal, while the failure in between does.
  EXPECT_THAT(run.out, MatchesRegex("qob>Output format is csv\\.\n"
                                    "qob>Results are appended to " +
                                    Literal(path) + "\\.\nqob>qob>" +
                                    StatementErrorLine("no answer for bogus") +
                                    "qob>Results go to the terminal\\.\n"
                                    "qob>n\r\n1\r\nqob>Results are appended to " +
                                    Literal(path) + "\\.\nqob>qob>"));
  EXPECT_EQ(FileText(path), "kept\nn\r\n1\r\nn\r\n1\r\n");

#ifndef _WIN32  // Windows files take their access from the directory
  const std::string created = dir.path().string() + "/new.txt";
  FakeDatabase other;
  // No statement is run, so the file has to be created by \o itself and not by the first result.
  RunLoop(other, "\\o " + created + "\n");
  struct stat info {};
  ASSERT_EQ(stat(created.c_str(), &info), 0);
  EXPECT_EQ(
      info.st_mode & 0777, 0644 & ~[] {
        // The mask can only be read by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 the file must have mode 0644, with 077 it must have 0600.
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
      }());
#endif
}

TEST(RunningAFile, EachLineAsIfTypedUpToTheFirstFailureWithItsPlace) {
  ScratchDir dir;
  const std::string inner = dir.path().string() + "/inner.sql";
  const std::string outer = dir.path().string() + "/outer.sql";
  { std::ofstream(inner) << "\\format csv\n  select n  \n\nbogus\nnever\n"; }
  { std::ofstream(outer) << "delete\n\\i " + inner + "\nnever\n"; }
  FakeDatabase database;
  database.AnswerQuery("select n", Table{{"n"}, {"INT64"}, {{int64_t{1}}}});
  database.AnswerExec("delete", ExecAnswer{0, 1});
  const LoopRun run = RunLoop(database, "\\i " + outer + "\nselect n\n");
  EXPECT_THAT(database.received(), ElementsAre("delete", "select n", "bogus", "select n"));
  // The delete, the select in the file and the typed select count; the \i lines, the format choice
  // and the failure do not.
  EXPECT_EQ(run.cmdNumber, 3);
  // Lines from a file bring no prompts, so the outputs follow each other directly. The last select
  // is still CSV, since a format chosen in a file stays for the session.
  EXPECT_THAT(run.out, MatchesRegex("qob>\n Insert Id .*\n\nOutput format is csv\\.\nn\r\n1\r\n" +
                                    StatementErrorLine(inner + ":4: no answer for bogus") +
                                    "qob>n\r\n1\r\nqob>"));
}

#ifndef _WIN32  // the home there is USERPROFILE
TEST(RunningAFile, ATildeAtTheStartIsTheHomeDirectory) {
  ScratchDir home;
  const char* saved = std::getenv("HOME");
  // The value is copied before HOME is changed, because the pointer from getenv may not survive
  // setenv.
  const std::string kept = saved ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  { std::ofstream(home.path() / "in.sql") << "select n\n"; }
  FakeDatabase database;
  database.AnswerQuery("select n", Table{{"n"}, {"INT64"}, {{int64_t{1}}}});
  // The \o comes first so that the select inside the file already writes to the new target. Both
  // names go through the replaced HOME.
  const LoopRun run = RunLoop(database, "\\format csv\n\\o ~/out.csv\n\\i ~/in.sql\n");
  EXPECT_EQ(platform::ExpandHome("~"), home.path().string());
  // Only a tilde that is the whole name or stands before a slash at the start is replaced; one
  // followed by a user name, or inside the path, stays as typed.
  EXPECT_EQ(platform::ExpandHome("~user/x"), "~user/x");
  EXPECT_EQ(platform::ExpandHome("a/~/x"), "a/~/x");
  // HOME is shared by the whole process, so it is put back for the tests that follow, or removed
  // if it was not set before. The checks above are EXPECTs, which do not return early and skip
  // this.
  if (saved) {
    setenv("HOME", kept.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  EXPECT_EQ(run.cmdNumber, 1) << run.out;
  EXPECT_EQ(FileText((home.path() / "out.csv").string()), "n\r\n1\r\n");
}
#endif

// u8string gives char8_t text, which does not convert to std::string, so its bytes are copied one
// by one. The result is UTF-8 on every platform.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Names as the system writes them (on Windows a drive letter and backslashes), outside
// ASCII too, typed in UTF-8.
TEST(RunningAFile, NamesInTheSystemsFormAndOutsideAscii) {
  ScratchDir dir;
  // The names are built from u8 literals, so the path knows their encoding; a plain char literal
  // would be read in the code page on Windows.
  const std::filesystem::path results = dir.path() / std::filesystem::path(u8"r\u00E9sultats.csv");
  const std::filesystem::path script = dir.path() / std::filesystem::path(u8"na\u00EFve.sql");
  { std::ofstream(script, std::ios::binary) << "\\o " + Utf8(results) + "\nselect n\n"; }
  FakeDatabase database;
  database.AnswerQuery("select n", Table{{"n"}, {"INT64"}, {{int64_t{1}}}});
  const LoopRun run = RunLoop(database, "\\format csv\n\\i " + Utf8(script) + "\n");
  EXPECT_EQ(run.cmdNumber, 1) << run.out;
  // Opened by path and not through FileText, whose string argument would pass the accented name
  // through the code page on Windows.
  std::ifstream file(results, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "n\r\n1\r\n");
#ifdef _WIN32
  // Makes sure the name really had the system's form, a drive letter followed by a colon and a
  // backslash, so the backslashes were put to the test.
  EXPECT_EQ(Utf8(script).substr(1, 2), ":\\");
#endif
}

// Failing at the limit unwinds the nested files with a single error line, and the session then
// takes the next typed line. There the exit read from a file ends the whole session, not just that
// file, so "never" is not sent and no further prompt appears.
TEST(RunningAFile, AFileThatRunsItselfStopsAtTheNestingLimitAndExitEndsTheSession) {
  ScratchDir dir;
  const std::string loop = dir.path().string() + "/loop.sql";
  { std::ofstream(loop) << "\\i " + loop + "\n"; }
  const std::string leave = dir.path().string() + "/leave.sql";
  { std::ofstream(leave) << "exit\n"; }
  FakeDatabase database;
  const LoopRun run = RunLoop(database, "\\i " + loop + "\n\\i " + leave + "\nnever\n");
  EXPECT_THAT(run.out, MatchesRegex("qob>" +
                                    QueryErrorLine(loop + ":1: \\i " + loop +
                                                   ": files nested more than 16 deep") +
                                    "qob>"));
  EXPECT_THAT(database.received(), IsEmpty());
}

}  // namespace
}  // namespace qob::testing
