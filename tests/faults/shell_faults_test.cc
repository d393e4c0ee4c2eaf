// The shell against qob-server when things go wrong: the server dies or restarts under
// it, answers do not fit into a message, statements carry bytes a person rarely types.
// Whatever happens, the shell reports it on a line of its own and goes on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"
#include "tests/support/shell_session.h"

namespace qob::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The lines of `text`, split at line feeds.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A literal with the NUL bytes inside it.
template <size_t N>
std::string WithNuls(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (unsigned char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

class ShellFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ServerProcess::Start(dir_.path());
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    }
  }

  // A shell that has logged in and waits at its first prompt.
  std::unique_ptr<ShellSession> LoggedIn(Terminal terminal = Terminal::kConsole) {
    auto shell = std::make_unique<ShellSession>(ShellSession::FlagsFor(server_->port()), terminal);
    EXPECT_TRUE(shell->started());
    shell->EnterPassword();
    EXPECT_TRUE(shell->AwaitPrompt()) << shell->Output();
    return shell;
  }

  // Ends the shell with the exit word; its closing summary line.
  static std::string Exit(ShellSession& shell) {
    shell.Type("exit\n");
    EXPECT_EQ(shell.Wait(), 0) << shell.Output();
    const std::string& output = shell.Output();
    const size_t at = output.rfind("You executed ");
    return at == std::string::npos ? output : output.substr(at, output.find('\n', at) - at);
  }

  ScratchDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ShellFaults, ServerKilledInTheMiddleOfALongQuery) {
  auto shell = LoggedIn();
  const long before = shell->ResidentKiB().value_or(0);
  // A billion rows: the stream is still running whenever the server dies.
  shell->Type(
      "select x from (with recursive c(x) as (select 1 union all select x + 1 from c "
      "where x < 1000000000) select x from c)\n");
  // The table is held until its last row, so the shell's memory growing is the sign that
  // rows are arriving.
  ASSERT_TRUE(Eventually([&] { return shell->ResidentKiB().value_or(0) > before + 2048; }))
      << "no rows arrived";
  server_->Kill();
  server_.reset();

  // The rows that arrived are printed in order, every line whole, then the error that cut
  // them short, and the prompt follows.
  std::optional<std::string> table = shell->AwaitPrompt();
  ASSERT_TRUE(table) << "the shell hangs after the server died";
  std::vector<std::string> lines = Lines(*table);
  ASSERT_GE(lines.size(), 9u) << *table;
  EXPECT_EQ(Trimmed(lines[2]), "x");
  EXPECT_EQ(Trimmed(lines[3]), "---");
  size_t rows = 0;
  for (size_t i = 4; i + 4 < lines.size(); ++i) {
    ASSERT_EQ(Trimmed(lines[i]), std::to_string(i - 3)) << "line " << i;
    ++rows;
  }
  EXPECT_GE(rows, 1u);
  EXPECT_THAT(lines[lines.size() - 4], HasSubstr("] [ERROR] [rpc error: code = "));
  EXPECT_EQ(lines[lines.size() - 3], "");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "");

  // The next statements of either kind get their error line; the cut-short query counted.
  EXPECT_THAT(shell->Run("select 1"), HasSubstr("[ERROR] [rpc error: code = Unavailable desc = "));
  EXPECT_THAT(shell->Run("create table t (a int)"),
              HasSubstr("[ERROR]\n[rpc error: code = Unavailable desc = "));
  EXPECT_EQ(Exit(*shell), "You executed 1 commands");
}

TEST_F(ShellFaults, ServerRestartedDuringASession) {
  int inserted = 0;
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "stopped" : "killed");
    auto shell = LoggedIn();
    shell->Run("create table if not exists t (a INTEGER)");
    ++inserted;
    EXPECT_THAT(shell->Run("insert into t values (1)"),
                HasSubstr("\n " + std::to_string(inserted) + "                1 "));

    const int port = server_->port();
    if (signal == SIGTERM) {
      EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    } else {
      server_->Kill();
    }
    server_ = ServerProcess::Start(dir_.path(), port);
    ASSERT_NE(server_, nullptr);

    // The new server knows nothing of the old session: the driver logs in again and the
    // statements go through. One sent while the channel is still reconnecting may fail
    // with Unavailable (not counted); the next gets through.
    std::string seen = shell->Run("select a from t");
    if (seen.find("[rpc error: code = Unavailable") != std::string::npos) {
      seen = shell->Run("select a from t");
    }
    EXPECT_THAT(seen, AllOf(HasSubstr(" t.a "), Not(HasSubstr("[ERROR]"))));
    ++inserted;
    EXPECT_THAT(shell->Run("insert into t values (2)"),
                HasSubstr("\n " + std::to_string(inserted) + "                1 "));
    EXPECT_THAT(shell->Run("select 1"), Not(HasSubstr("[ERROR]")));
    EXPECT_EQ(Exit(*shell), "You executed 5 commands");

    // A new shell finds everything committed, before the restart and after it.
    auto fresh = LoggedIn();
    EXPECT_THAT(fresh->Run("select count(*) || ':' || sum(a) as seen from t"),
                HasSubstr(signal == SIGTERM ? "\n 2:3 " : "\n 4:6 "));
    EXPECT_EQ(Exit(*fresh), "You executed 1 commands");
  }
}

// BEGIN typed at the shell opens a transaction the driver knows of, as Begin would: after
// a restart the rest of it fails instead of running on a fresh session in autocommit.
TEST_F(ShellFaults, ATransactionAcrossARestartIsNotHalfApplied) {
  auto shell = LoggedIn();
  shell->Run("create table t (a INTEGER)");
  shell->Run("begin");
  EXPECT_THAT(shell->Run("insert into t values (8)"), Not(HasSubstr("[ERROR]")));
  std::this_thread::sleep_for(milliseconds(300));  // as a person pauses between statements
  const int port = server_->port();
  server_->Kill();
  server_ = ServerProcess::Start(dir_.path(), port);
  ASSERT_NE(server_, nullptr);

  EXPECT_THAT(shell->Run("insert into t values (9)"), HasSubstr("[session lost: "));
  EXPECT_THAT(shell->Run("commit"), HasSubstr("[session lost: "));
  EXPECT_THAT(shell->Run("select 'rows:' || count(*) as seen from t"), HasSubstr("rows:0"));
  EXPECT_EQ(Exit(*shell), "You executed 4 commands");
}

// Ctrl-C while a frozen server (SIGSTOP) answers nothing: what the driver sends after the
// cancel is bounded, so the prompt comes back at once instead of after keepalive's 40 s.
TEST_F(ShellFaults, CtrlCReturnsThePromptFromAFrozenServer) {
  auto shell = LoggedIn();
  server_->Signal(SIGSTOP);
  ASSERT_TRUE(Eventually([&] { return server_->IsStopped(); }));
  for (const char* statement : {"select 1\n", "create table t (a int)\n"}) {
    SCOPED_TRACE(statement);
    shell->Type(statement);
    std::this_thread::sleep_for(milliseconds(200));  // the call is on its way
    const auto start = std::chrono::steady_clock::now();
    shell->Type("\x03");
    EXPECT_TRUE(shell->Await("context canceled", milliseconds(10000))) << shell->Output();
    EXPECT_TRUE(shell->Await("qob>", milliseconds(10000))) << shell->Output();
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    std::cerr << "prompt back " << took.count() << " ms after Ctrl-C\n";
  }
  server_->Signal(SIGCONT);
  EXPECT_THAT(shell->Run("select 2"), Not(HasSubstr("[ERROR]")));
  EXPECT_EQ(Exit(*shell), "You executed 1 commands");
}

TEST_F(ShellFaults, AnswersOverTheMessageLimit) {
  auto shell = LoggedIn();
  // A row that cannot fit into one response fails the query at once.
  EXPECT_THAT(shell->Run("select randomblob(5000000)"),
              HasSubstr("[ERROR] [rpc error: code = ResourceExhausted desc = "));
  // The session goes on.
  EXPECT_THAT(shell->Run("select length(randomblob(5000000)) as n"), HasSubstr("\n 5000000 "));
  // When such a row comes after others, the rows before it are shown, then the error
  // line; the query counts, as its rows were open.
  const std::string cut = shell->Run(
      "select n, b from (select 1 as n, x'6869' as b union all select 2, randomblob(5000000))");
  EXPECT_THAT(cut, HasSubstr("\n 1     [104 105]   \n["));
  EXPECT_THAT(cut, HasSubstr("[ERROR] [rpc error: code = ResourceExhausted desc = row 2 "));
  EXPECT_THAT(cut, Not(HasSubstr("\n 2 ")));
  EXPECT_EQ(Exit(*shell), "You executed 2 commands");
}

// Statements typed through a raw terminal reach the server byte for byte: a megabyte in
// one line, every control character, multi-byte text.
TEST_F(ShellFaults, StatementsWithUnusualBytesArriveWhole) {
  auto shell = LoggedIn(Terminal::kRaw);
  EXPECT_THAT(shell->Run("create table t (id INTEGER, v TEXT)"), HasSubstr(" 0                0 "));

  std::string megabyte;
  while (megabyte.size() < (1u << 20)) megabyte += "0123456789abcdefghijklmnopqrstuvwxyz";
  megabyte.resize(1u << 20);
  std::string controls;
  for (char c = 1; c < 32; ++c)
    if (c != '\n') controls += c;
  controls += '\x7f';
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"a megabyte", megabyte},
      {"control characters", controls},
      {"multi-byte text",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE0\xA4\xB9\xE0\xA4\xBF"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    const std::string inserted =
        shell->Run("insert into t values (" + std::to_string(id) + ", '" + c.text + "')");
    EXPECT_THAT(inserted, HasSubstr("\n " + std::to_string(id) + "                1 "));
    // The same text compared on the server, and its bytes shown back.
    const std::string compared = shell->Run(
        "select v = '" + c.text +
        "' as same, hex(substr(v, 1, 64)) as head from t where id = " + std::to_string(id));
    EXPECT_THAT(compared, HasSubstr("\n 1 ")) << compared.substr(0, 400);
    EXPECT_THAT(compared, HasSubstr(" " + Hex(c.text.substr(0, 64)) + " "));
  }
  size_t bytes = 0;
  for (const Case& c : cases) bytes += c.text.size();
  EXPECT_THAT(shell->Run("select sum(length(cast(v as blob))) as bytes from t"),
              HasSubstr("\n " + std::to_string(bytes) + " "));

  // A NUL byte and invalid UTF-8 cannot be run as they are; each gets an error line and
  // the shell goes on.
  EXPECT_THAT(shell->Run(WithNuls("insert into t values (9, 'a\0b')")),
              HasSubstr("[ERROR]\n[rpc error: code = "));
  EXPECT_THAT(shell->Run("insert into t values (9, '\xFF\xFE')"),
              HasSubstr("[ERROR]\n[statement is not valid UTF-8]"));
  EXPECT_THAT(shell->Run("select count(*) from t"), HasSubstr("\n 3 "));
  EXPECT_EQ(Exit(*shell), "You executed 9 commands");
}

// SQLite would run only the part of a statement before a NUL byte, so that
// "select 1<NUL>; drop table t" passed for "select 1".
TEST_F(ShellFaults, TextAfterANulByteIsNotDropped) {
  auto shell = LoggedIn(Terminal::kRaw);
  shell->Run("create table t (a INTEGER)");
  for (const std::string& statement : {WithNuls("insert into t values (1)\0 and more"),
                                       WithNuls("select a from t\0 where a = 2")}) {
    EXPECT_THAT(shell->Run(statement), HasSubstr("[ERROR]")) << statement;
  }
  EXPECT_EQ(Exit(*shell), "You executed 1 commands");
}

// The protocol cannot carry a statement that is not valid UTF-8; its libraries would say
// so on standard error, on either side, before the shell's own error line.
TEST_F(ShellFaults, InvalidUtf8LeavesOnlyTheShellsOwnErrorLine) {
  auto shell = LoggedIn(Terminal::kRaw);
  const std::string answer = shell->Run("select '\xFF\xFE'");
  EXPECT_THAT(answer, Not(HasSubstr("libprotobuf")));
  EXPECT_EQ(answer.rfind('[', 0), 0u) << answer;
  Exit(*shell);
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_THAT(server_->Log(), Not(HasSubstr("libprotobuf")));
  server_.reset();
}

}  // namespace
}  // namespace qob::testing
