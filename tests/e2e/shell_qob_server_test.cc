// The qob program against qob-server, the SQLite-backed stand-in: the whole road from the
// console to a database file and back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"
#include "tests/support/shell_session.h"
#include "tests/support/shell_texts.h"

namespace qob::testing {
namespace {

// A qob-server on a port the system picks, with its own data directory; stopped and
// cleaned up with the fixture.
class ShellAgainstQobServer : public ::testing::Test {
 protected:
  // The zone is set before the server starts, so both the server and the shell inherit it. A fatal
  // failure here makes googletest skip the test body, so tests can use server_ without checking
  // it.
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    server_ = ServerProcess::Start(dir_.path());
    ASSERT_NE(server_, nullptr);
  }

  // This runs even when SetUp failed, hence the check for null. The server must also shut down
  // cleanly: a status other than 0 fails the test and prints the server's log.
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    }
  }

  // Reads the port from the running server, so it can be called only once SetUp has succeeded.
  std::vector<std::string> Flags(std::vector<std::string> more = {}) const {
    return ShellSession::FlagsFor(server_->port(), std::move(more));
  }
  // The text up to and including the password step. It stops before the first prompt, so tests
  // whose login fails can use it as well; the others append the prompt themselves.
  std::string UpToPassword() const {
    const std::string port = std::to_string(server_->port());
    return Opening(
        Banner("127.0.0.1               ", port + std::string(9 - port.size(), ' '), "tcp      "));
  }

  // Declared before server_ because members are destroyed in reverse order: the server object goes
  // first, and the directory holding its files after it.
  ScratchDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

// Sends values through SQL text, the database file and the wire format, and checks how they look
// on return. The fake server tests supply encoded cells directly; here the server has to produce
// them from the declared column types.
TEST_F(ShellAgainstQobServer, CreateInsertAndSelectBackEveryType) {
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  // The blanks around the password have to be removed by the shell, or the server would refuse the
  // login.
  shell.EnterPassword("  " + std::string(kPassword) + "  ");
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  shell.Run(
      "create table items (id INTEGER, name TEXT, price REAL, ok BOOL, small INT8, big UINT64, "
      "added DATE, at DATETIME, stamp TIMESTAMP, clock TIME, tag UUID, raw BLOB)");
  // The values sit where a conversion could go wrong: 9223372036854775808 is one more than the
  // largest signed 64-bit integer, and 1 in a BOOL column must come back as true. The blob x'6869'
  // is shown as its byte values, [104 105].
  shell.Run(
      "insert into items values (1, 'pen 100%', 1.5, 1, -5, 9223372036854775808, '2021-12-31', "
      "'2024-03-05 13:07:09', '2024-03-05 13:07:09.5', '13:05:09', "
      "'00010203-0405-0607-0809-0a0b0c0d0e0f', x'6869')");
  // The columns not named here stay NULL, which gives the table a row with NULL in ten types and
  // more.
  shell.Run("insert into items (id) values (2)");
  shell.Run("select * from items");
  // Matches both rows, so the answer shows 2 rows affected, and an insert id of 0 since nothing
  // was inserted.
  shell.Run("update items set name = 'ink' where id >= 1");
  // Upper case must be recognised as a query too. It also reads back the row that had no name
  // before the update.
  shell.Run("SELECT id, name FROM items WHERE id = 2");
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);

  // The heading shared by the answers to statements without a result. The row of numbers is left
  // out because it differs: 0 and 0 for the create, 1 and 1 for the first insert, 2 and 1 for the
  // second.
  const std::string statementTable =
      "\n Insert Id         Rows Affexted    "
      "\n---------------   ---------------   ";
  // Times written as 13:07:09 are taken as UTC and shown as 14:07:09 in Berlin, while the plain
  // clock value keeps its 13:05:09. Dashes are two longer than the longest name: 11 + 2 = 13 for
  // items.price, but 12 in the last table, where items.name is the longest.
  EXPECT_EQ(
      shell.Transcript(),
      UpToPassword() +
          "\n\nqob>"
          "create table items (id INTEGER, name TEXT, price REAL, ok BOOL, small INT8, big UINT64, "
          "added DATE, at DATETIME, stamp TIMESTAMP, clock TIME, tag UUID, raw BLOB)\n" +
          statementTable +
          "\n 0                0                 \n\nqob>"
          "insert into items values (1, 'pen 100%', 1.5, 1, -5, 9223372036854775808, '2021-12-31', "
          "'2024-03-05 13:07:09', '2024-03-05 13:07:09.5', '13:05:09', "
          "'00010203-0405-0607-0809-0a0b0c0d0e0f', x'6869')\n" +
          statementTable +
          "\n 1                1                 \n\nqob>"
          "insert into items (id) values (2)\n" +
          statementTable +
          "\n 2                1                 \n\nqob>"
          "select * from items\n"
          "\n items.id        items.name      items.price     items.ok        items.small     "
          "items.big             items.added     items.at              items.stamp                 "
          "      items.clock     items.tag                              items.raw       "
          "\n -------------   -------------   -------------   -------------   -------------   "
          "-------------         -------------   -------------         -------------               "
          "      -------------   -------------                          -------------   "
          "\n 1               pen 100%        1.5             true            -5              "
          "9223372036854775808   2021-12-31      2024-03-05 14:07:09   2024-03-05 14:07:09.5 +0100 "
          "CET   13:05:09        00010203-0405-0607-0809-0a0b0c0d0e0f   [104 105]       "
          "\n 2               NULL            NULL            NULL            NULL            NULL "
          "                 NULL            NULL                  NULL                             "
          " NULL            NULL                                   NULL            "
          "\n\nqob>update items set name = 'ink' where id >= 1\n" +
          statementTable +
          "\n 0                2                 \n\nqob>"
          "SELECT id, name FROM items WHERE id = 2\n"
          "\n items.id       items.name     "
          "\n ------------   ------------   "
          "\n 2              ink            "
          "\n\nqob>exit\n<log> You executed 6 commands\n");
}

// Builds a small catalog with ordinary statements, then reads it back through the backslash
// commands.
TEST_F(ShellAgainstQobServer, SchemaCommandsShowTheCatalogAsTablesAndQuitEndsTheSession) {
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword();
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  // The three columns differ in what \d reports: a primary key, a NOT NULL column with a default,
  // and a column with neither.
  shell.Run(
      "create table t (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', note VARCHAR)");
  shell.Run("create database shop");
  shell.Run("\\l");
  shell.Run("\\dt");
  shell.Run("\\d t");
  // A quoted name is the name inside; anything a name holds stays part of the name.
  shell.Run("\\d `T`");
  // The backtick in the middle must not end the name. The error repeats the whole text as one
  // table name, which shows that no part of it ran as SQL.
  shell.Run("\\d t` union select 1 --");
  shell.Type("\\q\n");
  EXPECT_EQ(shell.Wait(), 0);

  // Unlike in the test above, this includes the row of numbers, because both create statements
  // answer with 0 and 0.
  const std::string statementTable =
      "\n Insert Id         Rows Affexted    "
      "\n---------------   ---------------   "
      "\n 0                0                 \n\n";
  // Expected twice, for t and for `T`, so table names match regardless of case. The primary key is
  // reported as not nullable though it was not declared NOT NULL. A default appears as its SQL
  // text, quotes included, and a missing one as NULL.
  const std::string columns =
      "\n name         type         nullable     default      key          "
      "\n ----------   ----------   ----------   ----------   ----------   "
      "\n id           INTEGER      NO           NULL         PRI          "
      "\n name         TEXT         NO           'x'                       "
      "\n note         VARCHAR      YES          NULL                      "
      "\n\n";
  // The count is 2, for the two create statements; the schema commands are not counted even though
  // they ask the server.
  EXPECT_EQ(shell.Transcript(),
            UpToPassword() +
                "\n\nqob>create table t (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', "
                "note VARCHAR)\n" +
                statementTable + "qob>create database shop\n" + statementTable +
                "qob>\\l\n"
                "\n name     "
                "\n ------   "
                "\n master   "
                "\n shop     "
                "\n\nqob>\\dt\n"
                "\n name     type     "
                "\n ------   ------   "
                "\n t        TABLE    "
                "\n\nqob>\\d t\n" +
                columns + "qob>\\d `T`\n" + columns +
                "qob>\\d t` union select 1 --\n"
                "[<local time>] [ERROR] [rpc error: code = NotFound desc = no such table: t` union "
                "select 1 --]\n"
                "qob>\\q\n<log> You executed 2 commands\n");
}

// The first two lines fail by different routes. The misspelt word is not a select, so it goes out
// as a statement and gets the report over several lines; the second is a query and gets the report
// on one line.
TEST_F(ShellAgainstQobServer, FailedStatementsAreReportedAndNotCounted) {
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword();
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  shell.Run("selec 1");
  shell.Run("select * from missing");
  // A computed column belongs to no table, so its heading is the bare alias, without the table
  // prefix seen on stored columns.
  shell.Run("select 1 as one");
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);

  EXPECT_EQ(shell.Transcript(),
            UpToPassword() +
                "\n\nqob>selec 1\n"
                "\n[<utc time>] [ERROR]\n"
                "[rpc error: code = InvalidArgument desc = near \"selec\": syntax error]\n\n"
                "qob>select * from missing\n"
                "[<local time>] [ERROR] [rpc error: code = NotFound desc = no such table: "
                "missing]\n"
                "qob>select 1 as one\n"
                "\n one     "
                "\n -----   "
                "\n 1       "
                "\n\nqob>exit\n<log> You executed 1 commands\n");
}

// The runs fail at different steps: the first at the login itself, the second after a correct
// password, when the database is selected. For the user both look alike, with one log line, no
// prompt and status 0.
TEST_F(ShellAgainstQobServer, WrongPasswordAndUnknownDatabaseEndTheRun) {
  struct Case {
    std::vector<std::string> flags;
    std::string password;
    std::string logLine;
  };
  // The cases are built inside the test body because Flags() needs the port of the server started
  // in SetUp.
  const Case cases[] = {
      {Flags(), "letmeout",
       "rpc error: code = Unauthenticated desc = invalid user name or password"},
      {Flags({"-n", "nosuchdb"}), kPassword,
       "rpc error: code = NotFound desc = unknown database 'nosuchdb'"},
  };
  for (const Case& c : cases) {
    ShellSession shell(c.flags);
    ASSERT_TRUE(shell.started());
    shell.EnterPassword(c.password);
    EXPECT_EQ(shell.Wait(), 0);
    EXPECT_EQ(shell.Transcript(), UpToPassword() + "\n<log> " + c.logLine + "\n");
  }
}

// Reads the CSV and the JSON lines the shell wrote back with Python's own parsers and
// compares them with the rows inserted.
constexpr char kParseBack[] = R"(
import csv, json, sys
inserted = [
    {"t.id": 1, "t.name": 'a,b "q"\nline\r\nend', "t.price": 1.5, "t.ok": True,
     "t.raw": "AP8=", "t.at": "2024-03-05T14:07:09.5+01:00"},
    {"t.id": 2, "t.name": "gr\u00fc\u00df \u65e5\u672c", "t.price": None, "t.ok": False,
     "t.raw": "", "t.at": None},
    {"t.id": 3, "t.name": "", "t.price": -2.0, "t.ok": None, "t.raw": None, "t.at": None},
]
as_text = [
    ["1", 'a,b "q"\nline\r\nend', "1.5", "true", "[0 255]", "2024-03-05 14:07:09.5 +0100 CET"],
    ["2", "gr\u00fc\u00df \u65e5\u672c", "", "false", "[]", ""],
    ["3", "", "-2", "", "", ""],
]
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
assert rows == [list(inserted[0])] + as_text, rows
with open(sys.argv[2], encoding="utf-8") as f:
    objects = [json.loads(line) for line in f]
assert objects == inserted, objects
assert [list(o) for o in objects] == [list(inserted[0])] * 3
print("same")
)";

// CSV cannot tell an empty text from NULL, so both read back as an empty field, while JSON keeps
// "" and null apart. The blob x'00ff' appears as [0 255] in CSV and as base64, AP8=, in JSON.
TEST_F(ShellAgainstQobServer, CsvAndJsonReadBackByAnotherProgramGiveTheRowsInserted) {
  const std::string csvPath = (dir_.path() / "rows.csv").string();
  const std::string jsonPath = (dir_.path() / "rows.json").string();
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword();
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  for (const std::string& line : std::vector<std::string>{
           std::string("create table t (id INTEGER, name TEXT, price REAL, ok BOOL, raw BLOB, "
                       "at TIMESTAMP)"),
           std::string("insert into t values (1, 'a,b \"q\"' || char(10) || 'line' || char(13, "
                       "10) || 'end', 1.5, 1, x'00ff', '2024-03-05 13:07:09.5')"),
           std::string("insert into t values (2, 'gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC', "
                       "NULL, 0, x'', NULL)"),
           std::string("insert into t values (3, '', -2.0, NULL, NULL, NULL)"),
           std::string("\\format csv"),
           "\\o " + csvPath,
           std::string("select * from t order by id"),
           std::string("\\format json"),
           "\\o " + jsonPath,
           std::string("select * from t order by id"),
       }) {
    // Not fatal, so the remaining lines still run; the failing line is printed with the message.
    EXPECT_THAT(shell.Run(line), ::testing::Not(::testing::HasSubstr("[ERROR]"))) << line;
  }
  shell.Type("exit\n");
  // The files are read only after the shell has ended, when whatever it wrote to them is complete.
  EXPECT_EQ(shell.Wait(), 0);

  // The inner braces below close the script file before Python opens it.
  const std::string script = (dir_.path() / "parse_back.py").string();
  { std::ofstream(script) << kParseBack; }
  // A failed assert in the script makes Python exit with a status other than 0 and print the
  // differing rows to standard error, which the checks below add to their message.
  const Outcome parsed =
      RunWithoutTerminal({"/usr/bin/python3", script, csvPath, jsonPath}, kPatience);
  EXPECT_EQ(parsed.exitStatus, 0) << parsed.err;
  // The word is printed at the very end of the script, so it proves that the comparisons were
  // reached and held.
  EXPECT_EQ(parsed.out, "same\n") << parsed.err;
}

}  // namespace
}  // namespace qob::testing
