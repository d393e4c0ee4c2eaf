// The qob-server program: start-up line, signals, and the one-line failures.

#include <signal.h>

#include <fstream>
#include <regex>

#include "tests/support/account.h"
#include "tests/support/ports.h"
#include "tests/support/programs.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

class ProgramTest : public ::testing::Test {
 protected:
  std::string PasswordFile() {
    std::string path = (dir_.path() / "password").string();
    std::ofstream(path) << kPassword << "\n";
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
  }

  // The command line that runs qob-server with `flags`.
  static std::vector<std::string> ServerWith(std::vector<std::string> flags) {
    flags.insert(flags.begin(), ProgramPath("server/qob-server"));
    return flags;
  }

  ScratchDir dir_;
};

TEST_F(ProgramTest, ServesUntilSigtermOrSigint) {
  for (int signalNumber : {SIGTERM, SIGINT}) {
    auto started = Process::Start(
        ServerWith({"--listen", "127.0.0.1:0", "--data", (dir_.path() / "data").string(), "--user",
                    kUser, "--password-file", PasswordFile()}),
        Terminal::kNone);
    ASSERT_TRUE(started.ok()) << started.error();
    Process& server = **started;
    ASSERT_TRUE(server.WaitFor("\n", kPatience)) << server.Errors();
    const std::string line = server.Output().substr(0, server.Output().find('\n'));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        line, match, std::regex("qob-server listening on (127\\.0\\.0\\.1:[1-9][0-9]*)")))
        << line;

    Client client(match[1]);
    client.MustExec("CREATE TABLE IF NOT EXISTS t (a INT)");
    EXPECT_EQ(client.Login(kUser, "wrong", "master").error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
    ASSERT_TRUE(client.Close().ok());

    server.Signal(signalNumber);
    EXPECT_EQ(server.Wait(kPatience), 0);
    const std::string& log = server.Errors();
    EXPECT_NE(log.find("login refused"), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << "no password in the log";
    EXPECT_EQ(log.find(client.auth.j_w_t()), std::string::npos) << "no token in the log";
  }
}

TEST_F(ProgramTest, FailsWithOneClearLine) {
  BusyPort busy;
  std::string busyAddress = "127.0.0.1:" + std::to_string(busy.port());
  std::string notADirectory = (dir_.path() / "file").string();
  std::ofstream(notADirectory) << "x";
  std::string data = (dir_.path() / "data").string();

  struct Case {
    std::vector<std::string> flags;
    int exitStatus;
    std::string error;
  } cases[] = {
      {{"--listen", busyAddress, "--data", data, "--password-file", PasswordFile()},
       1,
       "qob-server: cannot listen on " + busyAddress + ": Address already in use\n"},
      {{"--listen", "127.0.0.1:0", "--data", notADirectory, "--password-file", PasswordFile()},
       1,
       "qob-server: cannot use data directory " + notADirectory + ": Not a directory\n"},
      {{"--listen", "127.0.0.1:0", "--data", data},
       2,
       "qob-server: no password configured: give --password-file <path> or --password-stdin\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunWithoutTerminal(ServerWith(c.flags), kPatience);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.error;
    EXPECT_EQ(outcome.err, c.error);
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
}  // namespace qob::testing
