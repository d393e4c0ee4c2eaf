// The qob-server program: start-up line, signals, and the one-line failures.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/server/server_fixture.h"

extern char** environ;

namespace qobserver::testing {
namespace {

std::string ServerBinary() {
  const char* bin_dir = std::getenv("QOB_BIN_DIR");
  if (bin_dir != nullptr) return std::string(bin_dir) + "/server/qob-server";
  // Run by hand: the test binary sits in <build>/tests/server.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../../server/qob-server")
      .string();
}

// A qob-server process with its standard output and error on pipes.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& flags) {
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> args = {ServerBinary()};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // The next line of standard output, without its line feed; what there is at the end of
  // the output. Gives up after a generous while so that a hung server fails the test
  // instead of stalling it.
  std::string ReadOutputLine() {
    std::string line;
    char c;
    while (Readable(out_) && read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  std::string ReadAllErrors() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (Readable(err_) && (n = read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

  void Signal(int signal_number) { kill(pid_, signal_number); }

  // The exit status, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static bool Readable(int fd) {
    pollfd poll_fd{fd, POLLIN, 0};
    return poll(&poll_fd, 1, /*timeout_ms=*/60000) == 1;
  }

  pid_t pid_ = 0;
  int out_ = -1, err_ = -1;
};

class ProgramTest : public ::testing::Test {
 protected:
  std::string PasswordFile() {
    std::string path = (dir_.path() / "password").string();
    std::ofstream(path) << kPassword << "\n";
    return path;
  }

  ScratchDir dir_;
};

TEST_F(ProgramTest, ServesUntilSigtermOrSigint) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    ServerProcess server({"--listen", "127.0.0.1:0", "--data", (dir_.path() / "data").string(),
                          "--user", kUser, "--password-file", PasswordFile()});
    std::string line = server.ReadOutputLine();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        line, match, std::regex("qob-server listening on (127\\.0\\.0\\.1:[1-9][0-9]*)")))
        << line;

    Client client(match[1]);
    client.MustExec("CREATE TABLE IF NOT EXISTS t (a INT)");
    EXPECT_EQ(client.Login(kUser, "wrong", "master").error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
    ASSERT_TRUE(client.Close().ok());

    server.Signal(signal_number);
    EXPECT_EQ(server.Wait(), 0);
    std::string log = server.ReadAllErrors();
    EXPECT_NE(log.find("login refused"), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << "no password in the log";
    EXPECT_EQ(log.find(client.auth.j_w_t()), std::string::npos) << "no token in the log";
  }
}

// A port that is taken for as long as the object lives.
class BusyPort {
 public:
  BusyPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd_, 1), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~BusyPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(ProgramTest, FailsWithOneClearLine) {
  BusyPort busy;
  std::string busy_address = "127.0.0.1:" + std::to_string(busy.port());
  std::string not_a_directory = (dir_.path() / "file").string();
  std::ofstream(not_a_directory) << "x";
  std::string data = (dir_.path() / "data").string();

  struct Case {
    std::vector<std::string> flags;
    int exit_status;
    std::string error;
  } cases[] = {
      {{"--listen", busy_address, "--data", data, "--password-file", PasswordFile()},
       1,
       "qob-server: cannot listen on " + busy_address + ": Address already in use\n"},
      {{"--listen", "127.0.0.1:0", "--data", not_a_directory, "--password-file", PasswordFile()},
       1,
       "qob-server: cannot use data directory " + not_a_directory + ": Not a directory\n"},
      {{"--listen", "127.0.0.1:0", "--data", data},
       2,
       "qob-server: no password configured: give --password-file <path> or --password-stdin\n"},
  };
  for (const Case& c : cases) {
    ServerProcess server(c.flags);
    EXPECT_EQ(server.Wait(), c.exit_status) << c.error;
    EXPECT_EQ(server.ReadAllErrors(), c.error);
    EXPECT_EQ(server.ReadOutputLine(), "");
  }
}

}  // namespace
}  // namespace qobserver::testing
