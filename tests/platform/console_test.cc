#include "platform/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace qob::testing {
namespace {

using platform::Error;
using platform::ReadPassword;
using platform::Result;

// Points standard input at `fd` for the life of the object.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

// A pseudo-terminal: the test types into `master`, the code under test reads `slave`.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Type(const std::string& text) const {
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  bool Echoing() const {
    termios mode{};
    return tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  }
  // What the terminal has shown so far.
  std::string Shown() const {
    std::string shown;
    pollfd ready{master, POLLIN, 0};
    char buffer[256];
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown;
  }
  int master = -1;
  int slave = -1;
};

TEST(ReadPassword, FailsWhenInputIsNotATerminal) {
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  Result<std::string> password = Error("not read");
  {
    StdinFrom redirect(null);
    password = ReadPassword();
  }
  close(null);
  ASSERT_FALSE(password.ok());
  EXPECT_EQ(password.error().message(), "inappropriate ioctl for device");
}

TEST(ReadPassword, ReadsOneLineWithoutEchoAndLeavesTheRest) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  ASSERT_TRUE(pty.Echoing());
  StdinFrom redirect(pty.slave);

  // Type only once echo is off, as a person at the console would; should echo never go
  // off, type anyway after a while so that the test fails instead of hanging.
  std::thread typist([&pty] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pty.Echoing() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    pty.Type("s3cret \r");
    pty.Type("select 1\n");
  });
  const Result<std::string> password = ReadPassword();
  typist.join();

  ASSERT_TRUE(password.ok()) << password.error();
  EXPECT_EQ(*password, "s3cret ");
  EXPECT_TRUE(pty.Echoing());
  EXPECT_EQ(pty.Shown().find("s3cret"), std::string::npos);

  // The line after the password is still there for whoever reads next.
  char rest[32] = {};
  const ssize_t n = read(STDIN_FILENO, rest, sizeof rest);
  EXPECT_EQ(std::string(rest, n > 0 ? static_cast<std::size_t>(n) : 0), "select 1\n");
}

TEST(ReadPassword, EndOfInputGivesWhatWasTyped) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  StdinFrom redirect(pty.slave);
  termios mode{};
  ASSERT_EQ(tcgetattr(pty.slave, &mode), 0);
  // The end-of-file key after some text: the first press hands the text over, the second
  // reports the end.
  const std::string eof(1, static_cast<char>(mode.c_cc[VEOF]));
  pty.Type("abc" + eof + eof);
  const Result<std::string> password = ReadPassword();
  ASSERT_TRUE(password.ok()) << password.error();
  EXPECT_EQ(*password, "abc");
}

// Ctrl-C while the password is typed ends the program as it would anywhere else, but
// the terminal gets its echo back first.
TEST(ReadPassword, CtrlCEndsTheProgramWithEchoRestored) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // A session of its own with the terminal as its controlling one, so that the
    // terminal's Ctrl-C reaches it.
    if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(3);
    dup2(pty.slave, STDIN_FILENO);
    (void)ReadPassword();
    _exit(0);
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pty.Echoing() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(pty.Echoing());
  pty.Type("hal\x03");
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_TRUE(pty.Echoing());
}

}  // namespace
}  // namespace qob::testing
