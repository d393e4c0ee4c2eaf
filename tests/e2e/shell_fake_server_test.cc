// The qob program against the in-process fake server: what a person at the console sees,
// and what the server receives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/sanitizer.h"
#include "tests/support/fake_server.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell_session.h"
#include "tests/support/shell_texts.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// The host as the banner prints it, with trailing spaces filling its column. The transcripts are
// compared byte for byte, so the padding is part of the expected text.
const std::string kHostField = "127.0.0.1               ";

// Runs the real qob binary against a fake server living in the test process. googletest builds a
// new fixture for each test, so queued answers and recorded requests never leak from one test into
// the next. A test queues answers, drives the program through a terminal, then compares what was
// shown and what the server received.
class ShellAgainstFakeServer : public ::testing::Test {
 protected:
  // Times of day are shown in the client's zone; pin it for exact tables.
  void SetUp() override { setenv("TZ", "Europe/Berlin", 1); }

  std::vector<std::string> Flags(std::vector<std::string> more = {}) const {
    std::vector<std::string> flags = {"-h", "127.0.0.1", "-p", port_};
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
  }
  // Pads the port to nine characters, the width the banner gives it: "50051" gets four spaces. A
  // port has at most five digits, so the unsigned subtraction cannot wrap.
  std::string PortField() const { return port_ + std::string(9 - port_.size(), ' '); }
  std::string ExpectedBanner() const { return Banner(kHostField, PortField(), "tcp      "); }
  // Everything up to the first prompt of a session whose USE statement succeeded.
  std::string UpToFirstPrompt() const { return Opening(ExpectedBanner()) + "\n\nqob>"; }

  // The statements received through Exec, in order of arrival. The session's own USE statement
  // comes first, ahead of anything typed; SELECT statements are absent because they travel as
  // Query calls.
  std::vector<std::string> ExecStatements() const {
    std::vector<std::string> statements;
    for (const auto& exec : server_.Requests<odbc::v1::ExecRequest>("Exec")) {
      statements.push_back(exec.statement());
    }
    return statements;
  }

  // qob with these flags started through /bin/sh running `script`, in which "$@" is the
  // program and its flags: for a limit on its memory, or its output into a pipe. Logged
  // in and at its first prompt.
  std::unique_ptr<Process> StartThroughShell(const std::string& script) const {
    // With sh -c, the word after the script becomes $0. The extra "sh" fills that place, so "$@"
    // begins with the program path; without it the path would be taken as $0 and "$@" would hold
    // the flags alone.
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh", ProgramPath("shell/qob")};
    for (const std::string& flag : Flags()) argv.push_back(flag);
    auto started = Process::Start(argv);
    // ASSERT macros return void and cannot be used in a function with a result, so a failed start
    // is recorded here and reported as null. Callers must check for null before using the process.
    if (!started.ok()) {
      ADD_FAILURE() << started.error();
      return nullptr;
    }
    std::unique_ptr<Process> shell = std::move(started).value();
    EXPECT_TRUE(shell->WaitFor("password:", kPatience)) << shell->Output();
    // The prompt text can appear before the terminal's echo is switched off. A password written in
    // that gap would be echoed into the output the tests examine.
    EXPECT_TRUE(shell->WaitForEchoOff(kPatience)) << shell->Output();
    shell->Write("pw\n");
    EXPECT_TRUE(shell->WaitFor("qob>", kPatience)) << shell->Output();
    return shell;
  }

  // Must stay declared before port_: members are initialised in declaration order, and port_ asks
  // the running server for its port.
  FakeServer server_;
  const std::string port_ = std::to_string(server_.Port());
};

// Rows that arrived before a stream broke are still shown, the error follows them, and the
// statement counts as executed. A query refused outright is not counted, as
// StatementsErrorsBuiltinWordsAndTheCount shows.
TEST_F(ShellAgainstFakeServer, StreamCutShortShowsItsRowsThenTheErrorAndCounts) {
  // Neither batch is marked with Done(), so the stream ends with the error status after two rows.
  server_.AnswerQuery({Batch().Columns({{"n", odbc::v1::INT64}}).Row({LittleEndian<int64_t>(1)}),
                       Batch().Columns({{"n", odbc::v1::INT64}}).Row({LittleEndian<int64_t>(2)})},
                      grpc::Status(grpc::StatusCode::UNAVAILABLE, "server stopped"));
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("pw");
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  // Run waits for the prompt that follows the answer. The exit line is sent with Type instead,
  // since no further prompt comes after it.
  shell.Run("select n from t");
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);

  EXPECT_EQ(shell.Transcript(),
            UpToFirstPrompt() +
                "select n from t\n"
                "\n n     \n ---   \n 1     \n 2     \n"
                "[<local time>] [ERROR] [rpc error: code = Unavailable desc = server stopped]\n"
                "\n\nqob>exit\n<log> You executed 1 commands\n");
}

// The cases share one session and build on each other: a format or display switch stays in force
// for the cases below it. Reordering them changes the expected answers; for example, the tsv
// output relies on \x off having come before.
TEST_F(ShellAgainstFakeServer, MetaCommandsAtTheConsole) {
  ScratchDir dir;
  // The stream writing the script is confined to its own braces, so the file is flushed and closed
  // before the shell reads it through \i.
  const std::string script = (dir.path() / "two.sql").string();
  { std::ofstream(script) << "\\format json\nselect a from t\n"; }
  // Queues one answer, a single row with an integer and a string. It is called once for each query
  // about to be sent, so the same row can be seen in several output formats.
  const auto answerQuery = [&] {
    server_.AnswerQuery({Batch()
                             .Columns({{"a", odbc::v1::INT64}, {"bb", odbc::v1::STRING}})
                             .Row({LittleEndian<int64_t>(1), std::string("x")})
                             .Done()});
  };
  struct Case {
    std::string line;
    std::string answer;  // up to the next prompt, after the echo of the line
  };
  // clang-format off
  const Case cases[] = {
      {"\\?", "Words (a whole line"},  // the start of the list, which the unit tests check
      {"\\x", "Expanded output is on.\n"},
      {"select a from t", "\n-[ RECORD 1 ]-\na  | 1\nbb | x\n\n"},
      {"\\x off", "Expanded output is off.\n"},
      {"\\format tsv", "Output format is tsv.\n"},
      {"select a from t", "a\tbb\n1\tx\n"},
      {"delete from t", "insert_id\trows_affected\n0\t0\n"},
      {"\\timing off", "Timing is off.\n"},
      {"\\i " + script, "Output format is json.\n{\"a\":1,\"bb\":\"x\"}\n"},
      {"\\o", "Results go to the terminal.\n"},
      {"\\frobnicate", "[<local time>] [ERROR] [unknown command \\frobnicate; \\? lists the commands]\n"},
  };
  // clang-format on
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("pw");
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  for (const Case& c : cases) {
    // The \i script contains a select, so it needs a queued answer too. The delete goes through
    // Exec, where the fake server answers with zeros when nothing was queued.
    if (c.line.starts_with("select") || c.line.starts_with("\\i")) answerQuery();
    // Replaces the times in the answer by fixed placeholders, so that the error line of the
    // unknown command can be compared exactly.
    const std::string answer = WithoutTimes(shell.Run(c.line));
    // The word list is long and checked elsewhere, so its beginning is enough here. The other
    // answers must match to the last byte.
    if (c.line == "\\?") {
      EXPECT_TRUE(answer.starts_with(c.line + "\n" + c.answer)) << answer;
    } else {
      EXPECT_EQ(answer, c.line + "\n" + c.answer);
    }
  }
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);
  // The four are the two selects typed at the prompt, the delete, and the select inside the
  // script. Backslash commands do not count.
  EXPECT_THAT(shell.Output(), ::testing::EndsWith("You executed 4 commands\n"));
}

// Text from the database could drive the terminal, so there it is shown in escaped form. A pipe
// gets the bytes unchanged, for a program to read.
TEST_F(ShellAgainstFakeServer, ControlCharactersAreEscapedOnATerminalAndRawIntoAPipe) {
  // Holds an escape sequence a terminal would act on, a tab and a line break. In the escaped form
  // below these three control characters become the visible texts \x1B, \t and \n.
  const std::string cell = "\x1B[?1049h\tx\ny";
  const std::string escaped = "\\x1B[?1049h\\tx\\ny";
  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "terminal");
    server_.AnswerQuery({Batch().Columns({{"s", odbc::v1::STRING}}).Row({cell}).Done()});
    // In the pipe run only the output leaves the terminal; the password and the commands are still
    // typed there. In the other run exec replaces the shell, so the started process becomes qob
    // itself.
    std::unique_ptr<Process> shell = StartThroughShell(pipe ? "\"$@\" | cat" : "exec \"$@\"");
    ASSERT_NE(shell, nullptr);
    // The lines are typed ahead in one go, without waiting for a prompt after each, because
    // prompts that pass through cat need not arrive in step with the commands.
    shell->Write("\\format csv\nselect s from t\nexit\n");
    EXPECT_EQ(shell->Wait(kPatience), 0);
    // Through the pipe the last prompt can come after the closing log line.
    const std::string& output = shell->Output();
    // The header s stands right after a prompt because the typed lines were echoed earlier. The
    // raw cell is quoted since it contains a line break; the escaped one has nothing left that CSV
    // must quote. Records end in \r\n while the break inside the cell stays a lone \n.
    EXPECT_NE(output.find("qob>s\r\n" + (pipe ? "\"" + cell + "\"" : escaped) + "\r\n"),
              std::string::npos)
        << output;
  }
}

TEST_F(ShellAgainstFakeServer, SchemaTooWideToAlignIsAnErrorLineAndTheSessionGoesOn) {
  // Under 4 MiB on the wire; aligned, its rule alone would be 600 GB.
  std::vector<ColumnSpec> columns(300000, ColumnSpec{"", odbc::v1::INT64});
  // 2 << 20 is 2097152, the name length quoted in the expected error. Aligning pads each of the
  // 300000 columns to the longest name, which is what makes the table so large. The other names
  // are empty, which keeps the message small enough to be received.
  columns[0].name = std::string(2 << 20, 'n');
  server_.AnswerQuery({Batch().Columns(columns).Done()});
  // A regression then fails fast instead of taking the machine's memory. The address and
  // thread sanitizers reserve terabytes of address space for themselves and cannot run so
  // limited.
  const bool reservesAddressSpace = platform::kAddressSanitizer || platform::kThreadSanitizer;
  // glibc reserves 64 MiB of address space for each malloc arena, up to eight per core,
  // and gRPC's threads take many of them: two arenas keep the limit about the shell's
  // own memory on a machine with many cores.
  const std::string limit =
      reservesAddressSpace ? "" : "ulimit -v 1048576; export MALLOC_ARENA_MAX=2; ";
  // The limits are set in the shell before exec, so qob inherits them. ulimit -v counts in KiB:
  // 1048576 is 1 GiB of address space.
  std::unique_ptr<Process> shell = StartThroughShell(limit + "exec \"$@\"");
  ASSERT_NE(shell, nullptr);
  // The delete after the failed select proves that the session survived and still talks to the
  // server.
  for (const char* line : {"select * from wide\n", "delete from t\n"}) {
    shell->Write(line);
    // The output is cut to 2000 characters, so a failure that did print a huge table does not
    // flood the test log.
    EXPECT_TRUE(shell->WaitFor("qob>", kPatience)) << shell->Output().substr(0, 2000);
  }
  shell->Write("exit\n");
  EXPECT_EQ(shell->Wait(kPatience), 0) << shell->Output().substr(0, 2000);
  // The select counts although its result could not be shown: the server had answered it, and the
  // failure lay in the display.
  EXPECT_THAT(WithoutTimes(shell->Output()),
              ::testing::EndsWith("qob>select * from wide\n"
                                  "[<local time>] [ERROR] [result too wide to show: 300000 "
                                  "columns and a name of 2097152 bytes; \\format csv, tsv or json "
                                  "can write it]\n"
                                  "\n\nqob>delete from t\n"
                                  "\n Insert Id         Rows Affexted    "
                                  "\n---------------   ---------------   "
                                  "\n 0                0                 "
                                  "\n\nqob>exit\n<log> You executed 2 commands\n"));
}

// Follows one login to the server and back: the flags and the password must arrive in the login
// request, and the session must end with a Close.
TEST_F(ShellAgainstFakeServer, LogsInWithTheTrimmedPasswordUsesTheDatabaseAndSaysGoodbye) {
  ShellSession shell(Flags({"-u", "ann", "-n", "shop"}));
  ASSERT_TRUE(shell.started());
  // Blanks and tabs around the password are typed on purpose; the request checked below must carry
  // it without them.
  shell.EnterPassword(" \t s3cret \t ");
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);

  EXPECT_EQ(shell.Transcript(), UpToFirstPrompt() + "exit\n<log> You executed 0 commands\n");
  const auto logins = server_.Requests<odbc::v1::InitializationRequest>("InitializeConnection");
  // Fatal on purpose: the lines below index the first element, which must exist.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].username(), "ann");
  EXPECT_EQ(logins[0].password(), "s3cret");
  EXPECT_EQ(logins[0].db_name(), "shop");
  // Opening a session takes two calls, the login and then the USE statement through Exec. The
  // closing log line still reports 0 commands, because that USE is not the user's.
  EXPECT_THAT(server_.Calls(), ElementsAre("InitializeConnection", "Exec", "Close"));
  EXPECT_THAT(ExecStatements(), ElementsAre("USE shop"));
}

TEST_F(ShellAgainstFakeServer, QueryShowsEveryTypeAndNullsAsATable) {
  // Counting bytes make any swap or reordering visible in the printed text,
  // 00010203-0405-0607-0809-0a0b0c0d0e0f.
  const uint8_t uuid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // One row of values and one of nulls, whose 13 cells must match the number of columns.
  // UINT64_MAX would print as -1 if read as signed. TIMESTAMP counts nanoseconds and DATETIME
  // seconds since the epoch; both move from 13:07 UTC to 14:07 in Berlin, while DATE and TIME are
  // shown as sent.
  server_.AnswerQuery(
      {Batch()
           .Columns({{"b", odbc::v1::BOOL},
                     {"i8", odbc::v1::INT8},
                     {"i32", odbc::v1::INT32},
                     {"u64", odbc::v1::UINT64},
                     {"f32", odbc::v1::FLOAT32},
                     {"f64", odbc::v1::FLOAT64},
                     {"s", odbc::v1::STRING},
                     {"ba", odbc::v1::BYTEARRAY},
                     {"u", odbc::v1::UUID},
                     {"ts", odbc::v1::TIMESTAMP},
                     {"dt", odbc::v1::DATETIME},
                     {"d", odbc::v1::DATE},
                     {"t", odbc::v1::TIME}})
           .Row({std::string("\x01"), LittleEndian<int8_t>(-5), LittleEndian<int32_t>(70000),
                 LittleEndian<uint64_t>(UINT64_MAX), LittleEndian<float>(1.5f),
                 LittleEndian<double>(1e6), std::string("100%"), std::string("hi"),
                 std::string(reinterpret_cast<const char*>(uuid), sizeof uuid),
                 LittleEndian<int64_t>(1709644029500000000),  // 2024-03-05 13:07:09.5 UTC
                 LittleEndian<int64_t>(1709644029), DateBytes(2021, 12, 31), ClockBytes(13, 5, 9)})
           .Row(std::vector<Cell>(13, std::nullopt))
           .Done()});

  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("pw");
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  shell.Run("select * from everything");
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);

  // The dashes under a heading are two longer than the longest column name, here 3 + 2 = 5. A
  // column is as wide as its dashes or its longest value, whichever is more, plus three spaces:
  // u64 takes 20 + 3.
  EXPECT_EQ(shell.Transcript(),
            UpToFirstPrompt() +
                "select * from everything\n"
                "\n b       i8      i32     u64                    f32     f64     s       ba      "
                "    u                                      ts                                dt   "
                "                 d            t          "
                "\n -----   -----   -----   -----                  -----   -----   -----   -----   "
                "    -----                                  -----                             "
                "-----                 -----        -----      "
                "\n true    -5      70000   18446744073709551615   1.5     1e+06   100%    [104 "
                "105]   00010203-0405-0607-0809-0a0b0c0d0e0f   2024-03-05 14:07:09.5 +0100 CET   "
                "2024-03-05 14:07:09   2021-12-31   13:05:09   "
                "\n NULL    NULL    NULL    NULL                   NULL    NULL    NULL    NULL    "
                "    NULL                                   NULL                              NULL "
                "                 NULL         NULL       "
                "\n\nqob>exit\n<log> You executed 1 commands\n");
  const auto queries = server_.Requests<odbc::v1::QueryRequest>("Query");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].statement(), "select * from everything");
}

TEST_F(ShellAgainstFakeServer, StatementsErrorsBuiltinWordsAndTheCount) {
  // Exec answers are used up in order, so the login's USE needs its own entry; without it, USE
  // would take the insert's answer. The arguments are rows affected, then insert id. Query answers
  // queue separately.
  server_.AnswerExec(0, 0);                  // USE master
  server_.AnswerExec(1, 12345678901234567);  // the insert
  server_.FailExec(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "syntax error"));
  server_.FailQuery(grpc::Status(grpc::StatusCode::NOT_FOUND, "no such table: nothing"));

  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("pw");
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  // The lines cover the routes input can take: SELECT in any case goes to Query, other statements
  // to Exec, while a blank line, V and help stay in the client. With its semicolon, exit; is no
  // exit word and is sent as a statement.
  for (const char* line : {"  insert into t values (1)  ", "bogus", "SELECT * from nothing", " \t ",
                           "V", "help", "exit;"})
    shell.Run(line);
  shell.Type("\x04");  // the end of input ends the session like an exit word
  EXPECT_EQ(shell.Wait(), 0);

  // Two commands count, the insert and exit;, since both succeeded. A failed Exec is reported over
  // several lines with a UTC time, a failed query on one line with local time.
  EXPECT_EQ(
      shell.Transcript(),
      UpToFirstPrompt() +
          "  insert into t values (1)  \n"
          "\n Insert Id            Rows Affexted    "
          "\n---------------      ---------------   "
          "\n 12345678901234567   1                 "
          "\n\nqob>bogus\n"
          "\n[<utc time>] [ERROR]\n[rpc error: code = InvalidArgument desc = syntax error]\n\n"
          "qob>SELECT * from nothing\n"
          "[<local time>] [ERROR] [rpc error: code = NotFound desc = no such table: nothing]\n"
          "qob> \t \nqob>V\nVersion: 1.0.4\n"
          "qob>help\n" +
          ExpectedBanner() +
          "\n"
          "qob>exit;\n"
          "\n Insert Id         Rows Affexted    "
          "\n---------------   ---------------   "
          "\n 0                0                 "
          "\n\nqob><log> You executed 2 commands\n");
  // The insert reaches the server without the blanks typed around it, although the echo above
  // keeps them.
  EXPECT_THAT(ExecStatements(),
              ElementsAre("USE master", "insert into t values (1)", "bogus", "exit;"));
}

// The type of a column can be unusable even though the query itself succeeded. The query therefore
// counts, and together with the delete the total is 2.
TEST_F(ShellAgainstFakeServer, ColumnOfUnknownTypeIsReportedAndTheSessionGoesOn) {
  server_.AnswerQuery({Batch().Columns({{"x", odbc::v1::UNDEF}}).Row({std::string("a")})});
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("pw");
  ASSERT_TRUE(shell.AwaitPrompt()) << shell.Transcript();
  shell.Run("select x from t");
  shell.Run("delete from t");
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);

  EXPECT_EQ(shell.Transcript(), UpToFirstPrompt() +
                                    "select x from t\n"
                                    "[<local time>] [ERROR] [unsupported type: UNDEF]\n"
                                    "\n\nqob>delete from t\n"
                                    "\n Insert Id         Rows Affexted    "
                                    "\n---------------   ---------------   "
                                    "\n 0                0                 "
                                    "\n\nqob>exit\n<log> You executed 2 commands\n");
}

TEST_F(ShellAgainstFakeServer, RefusedLoginEndsTheRunAfterThePassword) {
  server_.RefuseLogin(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "wrong password"));
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("nope");
  // A refused login is logged and ends the run with status 0, unlike the rejected data source name
  // below, which gives 1.
  EXPECT_EQ(shell.Wait(), 0);
  EXPECT_EQ(shell.Transcript(),
            Opening(ExpectedBanner()) +
                "\n<log> rpc error: code = Unauthenticated desc = wrong password\n");
}

TEST_F(ShellAgainstFakeServer, UnreachableServerEndsTheRunAfterThePassword) {
  // A port with no listener, so connecting fails at once. The fixture's own server is running but
  // is not the one addressed, which is why the banner is built by hand below.
  const std::string closed = std::to_string(ClosedPort());
  ShellSession shell({"-h", "127.0.0.1", "-p", closed});
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("pw");
  EXPECT_EQ(shell.Wait(), 0);
  const std::string opening =
      Opening(Banner(kHostField, closed + std::string(9 - closed.size(), ' '), "tcp      "));
  const std::string transcript = shell.Transcript();
  // Fatal, because the next line takes the text after the opening and substr throws if the
  // transcript is shorter than that.
  ASSERT_EQ(transcript.substr(0, opening.size()), opening);
  // The description comes from gRPC and its wording can vary, so any non-empty text on a single
  // line is accepted.
  EXPECT_THAT(transcript.substr(opening.size()),
              MatchesRegex("\n<log> rpc error: code = Unavailable desc = [^\n]+\n"));
}

TEST_F(ShellAgainstFakeServer, RejectedDataSourceNameIsFatal) {
  // The last slash of the name now ends the address part, which is no longer closed by
  // its parenthesis.
  ShellSession shell(Flags({"-n", "db/x"}));
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("pw");
  EXPECT_EQ(shell.Wait(), 1);
  EXPECT_EQ(shell.Transcript(),
            Opening(ExpectedBanner()) +
                "\n<log> unable to use data source nameinvalid DSN: did you forget to escape a "
                "param value?\n");
  // The name is rejected while the connection is being set up in the client, after the password
  // was read, so not even a login call goes out.
  EXPECT_THAT(server_.Calls(), IsEmpty());
}

TEST_F(ShellAgainstFakeServer, WithoutAConsoleThePasswordCannotBeRead) {
  // Started without a terminal, the program has no echo to switch off and the password step fails.
  // It reports this on standard output and leaves with status 0, before contacting the server.
  const Outcome outcome =
      RunWithoutTerminal({ProgramPath("shell/qob"), "-h", "127.0.0.1", "-p", port_}, kPatience);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.out, Opening(ExpectedBanner()) + "Err: inappropriate ioctl for device\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_THAT(server_.Calls(), IsEmpty());
}

TEST_F(ShellAgainstFakeServer, BadFlagsAndHelpRequests) {
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string err;
  };
  // -h takes a host, so at the end of the line it lacks its argument and is not a request for
  // help. Mistakes exit with 2 and help with 0, but the usage text goes to standard error in both
  // cases.
  const Case cases[] = {
      {{"-x"}, 2, "flag provided but not defined: -x\n" + kShellUsage},
      {{"-p", "1", "-h"}, 2, "flag needs an argument: -h\n" + kShellUsage},
      {{"-help"}, 0, kShellUsage},
      {{"--help"}, 0, kShellUsage},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {ProgramPath("shell/qob")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome outcome = RunWithoutTerminal(argv, kPatience);
    // The first argument labels the failing case in the log, so a case needs at least one
    // argument.
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.args[0];
    EXPECT_EQ(outcome.out, "") << c.args[0];
    EXPECT_EQ(outcome.err, c.err) << c.args[0];
  }
}

}  // namespace
}  // namespace qob::testing
