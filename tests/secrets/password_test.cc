// The password never shows: not on the shell's terminal (its standard output, its
// standard error and the driver's log lines all land there), not in what the access
// layer hands back, not in qob-server's log, whichever way the login goes.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "server/server.h"
#include "sql/sql.h"
#include "tests/faults/programs.h"

namespace qob::hardening {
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
      {"accepted", ShellProcess::FlagsFor(port), kSecret, "You executed 0 commands", 0},
      {"wrong password", ShellProcess::FlagsFor(port), kWrong, "invalid user name or password", 0},
      {"unknown database", ShellProcess::FlagsFor(port, {"-n", "nowhere"}), kSecret,
       "unknown database", 0},
      {"unreachable server", ShellProcess::FlagsFor(ClosedPort()), kSecret,
       "rpc error: code = Unavailable", 0},
      {"rejected parameter", ShellProcess::FlagsFor(port, {"-n", "master?loc=%zz"}), kSecret,
       "invalid URL escape", 1},
      {"rejected configuration", ShellProcess::FlagsFor(port, {"-n", "master?tls=bogus"}), kSecret,
       "unknown config name", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellProcess shell(c.flags);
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

// Standard error of this process, kept in a file while the object lives.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    char name[] = "/tmp/qob-stderr-XXXXXX";
    file_ = mkstemp(name);
    path_ = name;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
  }
  ~CapturedStandardError() {
    Restore();
    unlink(path_.c_str());
  }
  std::string Text() {
    Restore();
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
    saved_ = -1;
  }
  int file_ = -1, saved_ = -1;
  std::string path_;
};

// The driver through the access layer: the errors it gives back and the lines it logs.
TEST(PasswordNeverShows, ThroughTheDriver) {
  ScratchDir dir;
  std::mutex logMutex;
  std::string serverLog;
  auto started = qobserver::QobServer::Start({.listen = "127.0.0.1:0",
                                              .dataDir = dir.path() / "data",
                                              .account = {kUser, kSecret},
                                              .log = [&](const std::string& line) {
                                                std::lock_guard lock(logMutex);
                                                serverLog += line + "\n";
                                              }});
  if (!started.ok()) FAIL() << started.status().message();
  auto server = *std::move(started);
  const std::string address = server->Address();
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());

  std::string errors;
  CapturedStandardError captured;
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
  for (const std::string& dsn : {
           user + kWrong + "@tcp(" + address + ")/master",
           user + kSecret + "@tcp(" + address + ")/nowhere",
           user + kSecret + "@tcp(" + closed + ")/master",
           user + kSecret + "@tcp(" + address + ")/master?loc=%zz",
           user + kSecret + "@tcp(" + address + ")/master?tls=bogus",
           user + kSecret + "@tcp(" + address + "/master",
           user + kSecret + "@tcp(" + address + ")x)/master",
           user + kSecret + "@tcp(" + address + ")/master?parseTime=maybe",
       })
    run(dsn, exec);

  // A transaction that cannot begin is the one failure the driver logs; its connection
  // logged in with the password.
  run(user + kSecret + "@tcp(" + address + ")/master", [&](sql::DB& db) {
    exec(db);
    server.reset();
    auto tx = db.Begin();
    if (!tx.ok()) errors += tx.error().message() + "\n";
  });
  const std::string standardError = captured.Text();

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
}  // namespace qob::hardening
