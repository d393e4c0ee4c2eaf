// The password never shows: not on the shell's terminal (its standard output, its
// standard error and the driver's log lines all land there), not in what the access
// layer hands back, not in qob-server's log, whichever way the login goes.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sql/sql.h"
#include "tests/support/in_process_server.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"
#include "tests/support/shell_session.h"

namespace qob::testing {
namespace {

// Passwords with the separators of a data source name in them, so that any place that
// cuts a DSN apart and reports a piece of it is caught too.
constexpr char kSecret[] = "S3cr3t/p@ss?w=1:x";
constexpr char kWrong[] = "Wr0ng(pa)ss@tcp?tls=9";

// A piece long enough to be the password and nothing else.
void ExpectNoPassword(const std::string& text, const std::string& where) {
  for (std::string_view password : {kSecret, kWrong}) {
    EXPECT_EQ(text.find(password.substr(0, 10)), std::string::npos)
        << "the password shows in " << where << ":\n"
        << text;
  }
}

TEST(PasswordNeverShows, ThroughTheShell) {
  ScratchDir dir;
  auto server = ServerProcess::Start(dir.path(), 0, kSecret);
  ASSERT_NE(server, nullptr);
  const int port = server->port();

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string typed;
    std::string ending;  // what the road ends with
    int exitStatus;
  };
  const Case cases[] = {
      {"accepted", ShellSession::FlagsFor(port), kSecret, "You executed 0 commands", 0},
      {"wrong password", ShellSession::FlagsFor(port), kWrong, "invalid user name or password", 0},
      {"unknown database", ShellSession::FlagsFor(port, {"-n", "nowhere"}), kSecret,
       "unknown database", 0},
      {"unreachable server", ShellSession::FlagsFor(ClosedPort()), kSecret,
       "rpc error: code = Unavailable", 0},
      {"rejected parameter", ShellSession::FlagsFor(port, {"-n", "master?loc=%zz"}), kSecret,
       "invalid URL escape", 1},
      {"rejected configuration", ShellSession::FlagsFor(port, {"-n", "master?tls=bogus"}), kSecret,
       "unknown config name", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellSession shell(c.flags);
    ASSERT_TRUE(shell.started());
    shell.EnterPassword(c.typed);
    if (c.exitStatus == 0 && c.ending.starts_with("You executed")) {
      ASSERT_TRUE(shell.AwaitPrompt()) << shell.Output();
      shell.Run("select * from nowhere");
      shell.Run("inser nothing");
      shell.Type("exit\n");
    }
    EXPECT_EQ(shell.Wait(), c.exitStatus) << shell.Output();
    EXPECT_NE(shell.Output().find(c.ending), std::string::npos) << shell.Output();
    ExpectNoPassword(shell.Output(), "the shell's terminal");
  }
  EXPECT_EQ(server->Stop(), 0);
  EXPECT_NE(server->Log().find("login refused"), std::string::npos) << server->Log();
  ExpectNoPassword(server->Log(), "qob-server's log");
}

// The driver through the access layer: the errors it gives back and the lines it logs.
TEST(PasswordNeverShows, ThroughTheDriver) {
  ScratchDir dir;
  std::mutex logMutex;
  std::string serverLog;
  server::ServerConfig config = InProcessConfig(dir.path());
  config.account.password = kSecret;
  config.log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    serverLog += line + "\n";
  };
  auto server = StartInProcess(std::move(config));
  ASSERT_NE(server, nullptr);
  const std::string address = server->Address();
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());

  std::string errors;
  ::testing::internal::CaptureStderr();
  auto run = [&](const std::string& dsn, const std::function<void(sql::DB&)>& use) {
    auto db = sql::DB::Open("qob", dsn);
    if (!db.ok()) {
      errors += db.error().message() + "\n";
      return;
    }
    use(*db);
    if (sql::Error error = db->Close()) errors += error.message() + "\n";
  };
  auto exec = [&](sql::DB& db) {
    auto result = db.Exec("SELECT 1");
    if (!result.ok()) errors += result.error().message() + "\n";
  };
  const std::string user = std::string(kUser) + ":";
  const std::string refused[] = {
      user + kWrong + "@tcp(" + address + ")/master",
      user + kSecret + "@tcp(" + address + ")/nowhere",
      user + kSecret + "@tcp(" + closed + ")/master",
      user + kSecret + "@tcp(" + address + ")/master?loc=%zz",
      user + kSecret + "@tcp(" + address + ")/master?tls=bogus",
      user + kSecret + "@tcp(" + address + "/master",
      user + kSecret + "@tcp(" + address + ")x)/master",
      user + kSecret + "@tcp(" + address + ")/master?parseTime=maybe",
  };
  for (const std::string& dsn : refused) run(dsn, exec);

  // A transaction that cannot begin is the one failure the driver logs; its connection
  // logged in with the password.
  run(user + kSecret + "@tcp(" + address + ")/master", [&](sql::DB& db) {
    exec(db);
    server.reset();
    auto tx = db.Begin();
    if (!tx.ok()) errors += tx.error().message() + "\n";
  });
  const std::string standardError = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(errors.find("invalid user name or password"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Unavailable"), std::string::npos) << errors;
  EXPECT_NE(errors.find("invalid DSN"), std::string::npos) << errors;
  EXPECT_NE(standardError.find("[qob] "), std::string::npos) << "the failed begin is logged";
  ExpectNoPassword(errors, "the errors given back");
  ExpectNoPassword(standardError, "standard error and the driver log");
  std::lock_guard lock(logMutex);
  EXPECT_NE(serverLog.find("login refused"), std::string::npos) << serverLog;
  ExpectNoPassword(serverLog, "qob-server's log");
}

}  // namespace
}  // namespace qob::testing
