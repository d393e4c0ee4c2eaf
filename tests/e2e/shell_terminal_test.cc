// The qob program at a terminal that can be edited on, against qob-server: history, Ctrl-C,
// pasted blocks; and the passwords a script can log in with.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"
#include "tests/support/shell_session.h"

namespace qob::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kUp = "\033[A";
constexpr std::string_view kCtrlC = "\x03";
constexpr std::string_view kCtrlR = "\x12";
constexpr std::string_view kPasteStart = "\033[200~";
constexpr std::string_view kPasteEnd = "\033[201~";
constexpr std::string_view kContinuationPrompt = "  ->";

// Rows that keep coming for far longer than any test waits.
constexpr std::string_view kEndlessQuery =
    "select x from (with recursive c(x) as (select 1 union all select x + 1 from c "
    "where x < 1000000000) select x from c)";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class ShellAtTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ServerProcess::Start(serverDir_.path());
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    }
  }

  // A shell on a terminal with line editing, its home in home_ (the history goes there),
  // with `more` in its environment.
  std::unique_ptr<ShellSession> Open(const Environment& more = {}) {
    Environment environment{
        {"TERM", "xterm"}, {"HOME", home_.path().string()}, {"QOB_HISTFILE", {}}};
    environment.insert(environment.end(), more.begin(), more.end());
    auto shell = std::make_unique<ShellSession>(ShellSession::FlagsFor(server_->port()),
                                                Terminal::kConsole, environment);
    shell->EnterPassword();
    EXPECT_TRUE(shell->AwaitPrompt()) << shell->Output();
    return shell;
  }

  // Sends Ctrl-C until the running statement reports its cancellation (one that comes
  // before the statement started cancels nothing); what the shell showed before the error.
  static std::optional<std::string> CancelRunning(ShellSession& shell) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      shell.Type(kCtrlC);
      if (std::optional<std::string> before = shell.Await("[ERROR]", milliseconds(3000))) {
        return before;
      }
    }
    return std::nullopt;
  }

  // Types `keys` and gives what the shell showed from the moment the line was read up to
  // the next prompt: the editor turns the terminal's paste mode off once a line is in,
  // however it was typed or recalled.
  static std::string RunKeys(ShellSession& shell, std::string_view keys) {
    shell.Type(keys);
    EXPECT_TRUE(shell.Await("\033[?2004l")) << shell.Output();
    return shell.AwaitPrompt().value_or("no prompt");
  }

  ScratchDir serverDir_;
  ScratchDir home_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ShellAtTerminal, HistoryRecallsSearchesAndOutlivesTheSession) {
  {
    auto shell = Open();
    shell->Run("create table t (id INTEGER)");
    shell->Run("insert into t values (7)");
    shell->Run(" select 'kept out'");
    const std::string typed = RunKeys(*shell, "select id from t\n");
    EXPECT_THAT(typed, HasSubstr(" 7 "));
    EXPECT_EQ(RunKeys(*shell, std::string(kUp) + "\n"), typed);
    // The insert again: the table's second row.
    EXPECT_THAT(RunKeys(*shell, std::string(kCtrlR) + "insert\n"),
                HasSubstr("\n 2                1 "));
    shell->Type("exit\n");
    EXPECT_EQ(shell->Wait(), 0);
  }

  const std::filesystem::path file = home_.path() / ".qob_history";
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600);
  // No password, no line that starts with a space, a repeated line once.
  EXPECT_EQ(ReadFile(file),
            "create table t (id INTEGER)\ninsert into t values (7)\nselect id from t\n"
            "insert into t values (7)\nexit\n");

  auto next = Open();
  EXPECT_THAT(RunKeys(*next, std::string(kUp) + std::string(kUp) + "\n"),
              HasSubstr("\n 3                1 "));
}

TEST_F(ShellAtTerminal, CtrlCDropsTheLineOrCancelsTheStatementAndTheSessionGoesOn) {
  auto shell = Open();
  shell->Run("create table t (id INTEGER)");
  shell->Type("insert into t values (1)");
  shell->Type(kCtrlC);
  ASSERT_TRUE(shell->AwaitPrompt()) << shell->Output();
  EXPECT_THAT(shell->Run("select count(*) from t"), HasSubstr("\n 0            "));

  shell->Run("begin");
  shell->Run("insert into t values (2)");
  shell->Type(std::string(kEndlessQuery) + "\n");
  const std::optional<std::string> cancelled = CancelRunning(*shell);
  ASSERT_TRUE(cancelled) << shell->Output();
  const std::optional<std::string> message = shell->AwaitPrompt();
  ASSERT_TRUE(message);
  EXPECT_THAT(*message, HasSubstr("cancel"));

  // The transaction is still open: its row is seen, and rolling it back takes it away.
  EXPECT_THAT(shell->Run("select count(*) from t"), HasSubstr("\n 1            "));
  EXPECT_THAT(shell->Run("rollback"), HasSubstr("\n 0                0"));
  EXPECT_THAT(shell->Run("select count(*) from t"), HasSubstr("\n 0            "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(ShellAtTerminal, CtrlCStopsALongStatementOnTheServer) {
  auto shell = Open();
  shell->Run("create table t (x INTEGER)");
  shell->Type(
      "insert into t select x from (with recursive c(x) as (select 1 union all select x + 1 "
      "from c where x < 1000000000) select x from c)\n");
  ASSERT_TRUE(CancelRunning(*shell)) << shell->Output();
  ASSERT_TRUE(shell->AwaitPrompt()) << shell->Output();
  // The next statement of the session runs at once, and the insert left nothing behind.
  EXPECT_THAT(shell->Run("select count(*) from t"), HasSubstr("\n 0            "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(ShellAtTerminal, APastedBlockWaitsForEnterThenRunsAsWholeStatements) {
  auto shell = Open({{"TERM", "xterm-256color"}});
  shell->Run("create table t (id INTEGER)");
  shell->Run("insert into t values (1), (2), (3)");
  // Pasted without a line end, nothing runs; Ctrl-C drops it.
  shell->Type(std::string(kPasteStart) + "delete from t" + std::string(kPasteEnd));
  shell->Type(kCtrlC);
  // The editor shows the line again as it changes, prompt and all: the read ended where
  // it leaves paste mode.
  ASSERT_TRUE(shell->Await("\033[?2004l")) << shell->Output();
  ASSERT_TRUE(shell->AwaitPrompt()) << shell->Output();
  EXPECT_THAT(shell->Run("select count(*) from t"), HasSubstr("\n 3            "));
  // Typed text before and after a paste is one line with it.
  EXPECT_THAT(
      RunKeys(*shell, "select count(*) " + std::string(kPasteStart) + "from t\nwhere id > 1" +
                          std::string(kPasteEnd) + " and id < 3\n"),
      HasSubstr("\n 1            "));

  shell->Type(std::string(kPasteStart) + "delete from t\nwhere id = 1;\nselect count(*)\nfrom t" +
              std::string(kPasteEnd) + "\n");
  ASSERT_TRUE(shell->Await("\n 2            ")) << shell->Output();
  ASSERT_TRUE(shell->AwaitPrompt());

  const std::string longText(100000, 'q');
  const std::string answer = RunKeys(*shell, std::string(kPasteStart) + "select length('" +
                                                 longText + "')" + std::string(kPasteEnd) + "\n");
  EXPECT_NE(answer.find("\n 100000 "), std::string::npos) << answer.substr(0, 200);
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

const Environment kColours = {{"TERM", "xterm-256color"}};

TEST_F(ShellAtTerminal, TheStartupFileRunsItsMetaCommandsAndRefusesAnythingElse) {
  std::ofstream(home_.path() / ".qobrc") << "-- kept for every session\n\\x on\n\n"
                                            "create table never (id INTEGER)\n"
                                            "# more\n\\timing on\n\\bogus\n";
  auto shell = Open(kColours);
  const std::string before = shell->Output();
  EXPECT_THAT(before, HasSubstr("Expanded output is on."));
  EXPECT_THAT(before, HasSubstr("qob: " + (home_.path() / ".qobrc").string() +
                                ":4: not a meta-command, not run"));
  EXPECT_THAT(before, HasSubstr("Timing is on."));
  EXPECT_THAT(before, HasSubstr(".qobrc:7: unknown command \\bogus"));
  const std::string answer = RunKeys(*shell, "select 7 as n\n");
  EXPECT_THAT(answer, HasSubstr("-[ RECORD 1 ]-\r\nn | 7"));
  EXPECT_THAT(answer, HasSubstr("Time: "));
  EXPECT_THAT(shell->Run("select count(*) from never"), HasSubstr("no such table: never"));
  shell->Type("\\q\n");
  EXPECT_EQ(shell->Wait(), 0);
  EXPECT_THAT(shell->Output(), HasSubstr("You executed 1 commands"));
}

TEST_F(ShellAtTerminal, WideCharactersTakeTwoCellsAndCombiningMarksNone) {
  auto shell = Open(kColours);
  // Column a is four cells wide in each row, padded to seven.
  // Typed in ASCII: what the characters are made of is not what this is about.
  const std::string answer = RunKeys(*shell,
                                     "select char(26085, 26412) as a, 1 as b union all select "
                                     "'cafe' || char(769), 2 union all select char(128512) || "
                                     "'ok', 3\n");
  EXPECT_THAT(answer, HasSubstr("\n \u65E5\u672C   1   "));
  EXPECT_THAT(answer, HasSubstr("\n cafe\u0301   2   "));
  EXPECT_THAT(answer, HasSubstr("\n \U0001F600ok   3   "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(ShellAtTerminal, TypedTextKeepsEveryCharacterThroughTheHistoryAcrossSessions) {
  // The C locale has no characters beyond ASCII: the shell reads UTF-8 all the same.
  const Environment cLocale = {
      {"TERM", "xterm-256color"}, {"LANG", "C"}, {"LC_ALL", {}}, {"LC_CTYPE", {}}};
  constexpr std::string_view kHex = "C3A9E697A5E69CAC";  // the server's view of é日本
  {
    auto shell = Open(cLocale);
    shell->Run("select 41 + 1 as n");
    EXPECT_THAT(RunKeys(*shell, "select hex('é日本') as h\n"), HasSubstr(kHex));
    shell->Type("exit\n");
    EXPECT_EQ(shell->Wait(), 0);
  }
  EXPECT_EQ(ReadFile(home_.path() / ".qob_history"),
            "select 41 + 1 as n\nselect hex('é日本') as h\nexit\n");

  // Up walks over the entry to the older ones, and Ctrl-R finds it.
  auto next = Open(cLocale);
  const std::string up(kUp);
  EXPECT_THAT(RunKeys(*next, up + up + up + "\n"), HasSubstr("\n 42 "));
  EXPECT_THAT(RunKeys(*next, up + up + up + "\n"), HasSubstr(kHex));
  next->Run("select 1");
  EXPECT_THAT(RunKeys(*next, std::string(kCtrlR) + "日本\n"), HasSubstr(kHex));
  next->Type("exit\n");
  EXPECT_EQ(next->Wait(), 0);
}

TEST_F(ShellAtTerminal, StatementsGoOnOverLinesOnlyWhenAsked) {
  auto shell = Open({{"TERM", "xterm-256color"}});
  shell->Run("create table t (id INTEGER)");
  EXPECT_THAT(shell->Run("\\multiline on"), Not(HasSubstr("[ERROR]")));
  shell->Type("insert into t\n");
  ASSERT_TRUE(shell->Await(kContinuationPrompt)) << shell->Output();
  shell->Type("values (5)\n");
  ASSERT_TRUE(shell->Await(kContinuationPrompt)) << shell->Output();
  EXPECT_THAT(RunKeys(*shell, ";\n"), HasSubstr("\n 1                1 "));
  shell->Type("delete from t\n");
  ASSERT_TRUE(shell->Await(kContinuationPrompt)) << shell->Output();
  ASSERT_TRUE(RunKeys(*shell, "\n").find("[ERROR]") == std::string::npos);
  EXPECT_THAT(shell->Run("select count(*) from t;"), HasSubstr("\n 1            "));

  shell->Run("\\multiline off");
  EXPECT_THAT(shell->Run("select id,"), HasSubstr("[ERROR]"));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

constexpr std::string_view kHundredRows =
    "select x from (with recursive c(x) as (select 1 union all select x + 1 from c "
    "where x < 100) select x from c)";

TEST_F(ShellAtTerminal, WhatDoesNotFitTheWindowGoesThroughThePager) {
  const std::filesystem::path paged = home_.path() / "paged";
  auto shell = Open({{"QOB_PAGER", "cat >> '" + paged.string() + "'"}, {"PAGER", "false"}});
  shell->Resize(24, 80);
  const std::string tall = RunKeys(*shell, std::string(kHundredRows) + "\n");
  EXPECT_THAT(tall, Not(HasSubstr(" 100 ")));
  EXPECT_THAT(ReadFile(paged), HasSubstr("\n ---   \n 1     \n 2     \n"));
  EXPECT_THAT(ReadFile(paged), HasSubstr("\n 100   "));

  // What fits is shown at once; a line wider than the window is paged.
  const size_t pagedSize = ReadFile(paged).size();
  EXPECT_THAT(RunKeys(*shell, "select 42 as small\n"), HasSubstr("\n 42 "));
  EXPECT_EQ(ReadFile(paged).size(), pagedSize);
  EXPECT_THAT(RunKeys(*shell, "select printf('%.100c', 'w') as wide\n"),
              Not(HasSubstr("wwwwwwwwww")));
  EXPECT_THAT(ReadFile(paged), HasSubstr(std::string(100, 'w')));

  // Never into \o's file; with \pager off, never.
  const std::filesystem::path results = home_.path() / "results";
  shell->Run("\\o " + results.string());
  shell->Run(std::string(kHundredRows));
  shell->Run("\\o");
  EXPECT_THAT(ReadFile(results), HasSubstr("\n 100   "));
  shell->Run("\\pager off");
  EXPECT_THAT(RunKeys(*shell, std::string(kHundredRows) + "\n"), HasSubstr("\n 100   "));
  shell->Run("\\pager on");
  EXPECT_THAT(RunKeys(*shell, "select 43 as small\n"), Not(HasSubstr("\n 43 ")));
  EXPECT_THAT(ReadFile(paged), HasSubstr("\n 43 "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(ShellAtTerminal, TabCompletesNamesFromTheCatalogAndIsATabInQuotes) {
  auto shell = Open({{"TERM", "xterm-256color"}});
  shell->Run("create table items (id INTEGER, name TEXT, price REAL)");
  shell->Run("insert into items values (1, 'pen', 2.5), (2, 'ink', 4)");
  // "it" becomes the table, "na" its column: otherwise the server would refuse both.
  EXPECT_THAT(RunKeys(*shell, "select count(*) from it\twhere na\t= 'pen'\n"),
              HasSubstr("\n 1            "));
  EXPECT_THAT(RunKeys(*shell, "select hex('a\tb') as h\n"), HasSubstr("\n 610962 "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(ShellAtTerminal, APagerQuitEarlyStopsTheRowsAndTheSessionGoesOn) {
  auto shell = Open({{"QOB_PAGER", "head -c 100 >/dev/null"}});
  shell->Resize(24, 80);
  // Rows in CSV stream through the pager: once it has quit, no more are read.
  shell->Run("\\format csv");
  RunKeys(*shell, std::string(kEndlessQuery) + "\n");
  shell->Run("\\format aligned");
  EXPECT_THAT(shell->Run("select 44 as after"), HasSubstr("\n 44 "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
  EXPECT_THAT(shell->Output(), HasSubstr("You executed 2 commands"));
}

TEST_F(ShellAtTerminal, CtrlCOnAHeldTableShowsOnlyTheErrorLine) {
  auto shell = Open(kColours);
  const long before = shell->ResidentKiB().value_or(0);
  shell->Type(std::string(kEndlessQuery) + "\n");
  // Rows are held until the last one: some 8 MiB of them is most of a million rows.
  ASSERT_TRUE(Eventually([&] { return shell->ResidentKiB().value_or(0) > before + 8192; }));
  const std::optional<std::string> shown = CancelRunning(*shell);
  ASSERT_TRUE(shown) << shell->Output();
  EXPECT_THAT(*shown, Not(HasSubstr("\n 1 ")));
  EXPECT_THAT(*shown, Not(HasSubstr("---")));
  ASSERT_TRUE(shell->AwaitPrompt());
  EXPECT_THAT(shell->Run("select 45 as after"), HasSubstr("\n 45 "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(ShellAtTerminal, CtrlCWhileATableIsWrittenStopsTheWriting) {
  auto shell = Open(kColours);
  // Some megabytes of table: while the test reads none of it, the terminal holds the
  // shell's writing back, so that the Ctrl-C surely comes while the table is written.
  shell->Type(
      "select x from (with recursive c(x) as (select 1 union all select x + 1 from c "
      "where x < 300000) select x from c)\n");
  ASSERT_TRUE(shell->Await("\n 1 ")) << shell->Output();
  shell->Type(kCtrlC);
  const std::optional<std::string> written = shell->Await("[ERROR]");
  ASSERT_TRUE(written) << shell->Output();
  EXPECT_THAT(*written, Not(HasSubstr("\n 300000 ")));
  const std::optional<std::string> message = shell->AwaitPrompt();
  ASSERT_TRUE(message);
  EXPECT_THAT(*message, HasSubstr("context canceled"));
  EXPECT_THAT(shell->Run("select 46 as after"), HasSubstr("\n 46 "));
  shell->Type("exit\n");
  EXPECT_EQ(shell->Wait(), 0);
}

TEST_F(ShellAtTerminal, TheLinesAfterCtrlCAndCtrlDStartOnLinesOfTheirOwn) {
  auto shell = Open({{"TERM", "xterm-256color"}});
  // A count: no rows come between the Ctrl-C and the error line.
  shell->Type("select count(*) from (" + std::string(kEndlessQuery) + ")\n");
  const std::optional<std::string> cancelled = CancelRunning(*shell);
  ASSERT_TRUE(cancelled) << shell->Output().substr(0, 2000);
  const std::string lastLine = cancelled->substr(cancelled->rfind("^C"));
  EXPECT_THAT(lastLine, ::testing::StartsWith("^C\r\n"));
  ASSERT_TRUE(shell->AwaitPrompt());

  shell->Type("\x04");
  EXPECT_EQ(shell->Wait(), 0);
  const std::string& output = shell->Output();
  const size_t end = output.rfind("^D");
  ASSERT_NE(end, std::string::npos) << output;
  const size_t summary = output.find("You executed", end);
  ASSERT_NE(summary, std::string::npos) << output;
  EXPECT_THAT(output.substr(end, summary - end), HasSubstr("\n"));
}

// Scripts log in with a password from the environment or from the password file.
class ShellScript : public ShellAtTerminal {
 protected:
  // Runs `script` through the shell's standard input.
  Outcome RunScript(const std::string& script, Environment environment) {
    const std::filesystem::path file = home_.path() / "script.sql";
    std::ofstream(file) << script;
    environment.push_back({"HOME", home_.path().string()});
    std::string command = ProgramPath("shell/qob");
    for (const std::string& flag : ShellSession::FlagsFor(server_->port())) {
      command += " '" + flag + "'";
    }
    command += " < '" + file.string() + "'";
    auto started = Process::Start({"/bin/sh", "-c", command}, Terminal::kNone, environment);
    if (!started.ok()) return {"", started.error().message(), std::nullopt};
    const std::optional<int> status = (*started)->Wait(kPatience);
    return {(*started)->Output(), (*started)->Errors(), status};
  }

  void WritePasswordFile(std::string_view text, std::filesystem::perms perms) {
    const std::filesystem::path file = home_.path() / ".qobpass";
    std::ofstream(file) << text;
    std::filesystem::permissions(file, perms);
  }
};

TEST_F(ShellScript, RunsWithThePasswordFromTheEnvironment) {
  const Outcome run = RunScript(
      "create table t (id INTEGER);\ninsert into t values (4)\n"
      "select id from t\nexit\n",
      {{"QOB_PASSWORD", kPassword}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_THAT(run.out, Not(HasSubstr("password:")));
  EXPECT_THAT(run.out, HasSubstr("\n 4 "));
  EXPECT_THAT(run.err, HasSubstr("You executed 3 commands"));
}

TEST_F(ShellScript, UsesThePasswordFileOnlyWhenNoOneElseCanReadIt) {
  using std::filesystem::perms;
  const std::string lines = "# local\n*:*:nobody:wrong\n127.0.0.1:*:" + std::string(kUser) + ":" +
                            std::string(kPassword) + "\n";

  WritePasswordFile(lines, perms::owner_read | perms::owner_write);
  const Outcome owned = RunScript("select 5\n", {});
  EXPECT_EQ(owned.exitStatus, 0);
  EXPECT_THAT(owned.out, HasSubstr("\n 5 "));
  EXPECT_THAT(owned.err, Not(HasSubstr(".qobpass")));

  WritePasswordFile(lines, perms::owner_read | perms::owner_write | perms::group_read);
  const Outcome loose = RunScript("select 5\n", {});
  EXPECT_EQ(loose.exitStatus, 0);
  EXPECT_THAT(loose.err, HasSubstr(".qobpass is readable by group or others"));
  EXPECT_THAT(loose.out, HasSubstr("password:Err: "));
}

TEST_F(ShellScript, NoStartupFileNoPagerAndNoScreenCellsWithoutATerminal) {
  std::ofstream(home_.path() / ".qobrc") << "\\x on\n";
  const std::filesystem::path paged = home_.path() / "paged";
  const Outcome run =
      RunScript(std::string(kHundredRows) + "\nselect '\u65E5\u672C' as a, 1 as b\n",
                {{"QOB_PASSWORD", kPassword}, {"QOB_PAGER", "cat > '" + paged.string() + "'"}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_THAT(run.out, Not(HasSubstr("RECORD")));
  EXPECT_THAT(run.out, HasSubstr("\n 100   "));
  // Characters, not cells: the two ideographs count two.
  EXPECT_THAT(run.out, HasSubstr("\n \u65E5\u672C    1 "));
  EXPECT_FALSE(std::filesystem::exists(paged));
}

TEST_F(ShellScript, BailOnEndsTheScriptAtItsFirstFailureWithStatusOne) {
  const Outcome bailed =
      RunScript("\\bail on\nselect 5\nbogus\nselect 6\n", {{"QOB_PASSWORD", kPassword}});
  EXPECT_EQ(bailed.exitStatus, 1);
  EXPECT_THAT(bailed.out, HasSubstr("\n 5 "));
  EXPECT_THAT(bailed.out, HasSubstr("[ERROR]"));
  EXPECT_THAT(bailed.out, Not(HasSubstr("\n 6 ")));
  EXPECT_THAT(bailed.err, HasSubstr("You executed 1 commands"));

  const Outcome on =
      RunScript("select 5\nbogus\nselect 6\n\\q\nselect 7\n", {{"QOB_PASSWORD", kPassword}});
  EXPECT_EQ(on.exitStatus, 0);
  EXPECT_THAT(on.out, HasSubstr("\n 6 "));
  EXPECT_THAT(on.out, Not(HasSubstr("\n 7 ")));
  EXPECT_THAT(on.err, HasSubstr("You executed 2 commands"));
}

}  // namespace
}  // namespace qob::testing
