/*
 * Runs a program either behind a pseudo-terminal, driven step by step through PtyProcess, or on
 * two pipes in a single call to RunWithoutTerminal. PtyProcess gathers what the terminal shows
 * through ReadSome, which sets ended_ when the other side is gone, and the waiting methods search
 * that text or watch the terminal's settings. Both ways share the helpers for executing, reaping
 * and killing. A program still unreaped when its handle or the call ends is killed together with
 * its process group.
 */
#include "tests/support/pty.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace qob::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take that as no time limit at all.
milliseconds Remaining(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// Adding 128 keeps signals apart from ordinary small statuses: SIGKILL (9) becomes 137.
int ExitStatusOf(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Polls for the end of `pid` until `deadline`.
std::optional<int> Reap(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    // Returns 0 at once while the program is still running, which leaves the loop free to check
    // the deadline every 5 ms.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitStatusOf(status);
    // Anything but an interruption, such as no such child, can't improve by waiting, so there is
    // no status to give.
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// The program leads its own process group, so whatever it started goes with it.
void KillAndReap(pid_t pid) {
  // The minus sign selects the process group that the child leads, by forkpty's new session or by
  // its own setpgid.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// In the child: only the three standard descriptors go on to the program, so that it
// holds no other test's terminal or pipe open.
[[noreturn]] void Exec(const std::vector<std::string>& argv) {
  // Runs after the standard descriptors are in place, since everything from 3 upwards is closed,
  // the pipes' original ends included.
  close_range(3, ~0U, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // execv returns only on failure. Leaving by _exit avoids running the test process's exit
  // handlers a second time in the child.
  _exit(127);
}

// A console's line discipline: lines edited and echoed as typed, Ctrl-C and Ctrl-D
// working; output passed through unchanged.
termios ConsoleSettings() {
  termios settings{};
  settings.c_iflag = ICRNL | IUTF8;
  // No output processing: the program's "\n" reaches the test without an added "\r".
  settings.c_oflag = 0;
  settings.c_cflag = CS8 | CREAD;
  // ICANON hands over whole lines and gives the erase, kill and end-of-file keys their meaning;
  // ISIG does so for the interrupt and quit keys.
  settings.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  settings.c_cc[VINTR] = 3;
  settings.c_cc[VQUIT] = 28;
  settings.c_cc[VERASE] = 127;
  settings.c_cc[VKILL] = 21;
  settings.c_cc[VEOF] = 4;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  return settings;
}

platform::Error ErrnoError(std::string_view what) {
  return platform::Error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::string ProgramPath(std::string_view relative) {
  const char* dir = std::getenv("QOB_BIN_DIR");
  // Records the failure and goes on, with "." standing in for the directory.
  EXPECT_NE(dir, nullptr) << "QOB_BIN_DIR names the build tree";
  return std::string(dir ? dir : ".") + "/" + std::string(relative);
}

int ClosedPort() {
  // A port the system hands out is free now; closing the socket without listening
  // leaves it refusing connections.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  // If binding or the lookup failed, the port is still 0; the caller gets that 0 along with a
  // failed test.
  EXPECT_NE(port, 0);
  return port;
}

platform::Result<std::unique_ptr<PtyProcess>> PtyProcess::Start(
    const std::vector<std::string>& argv) {
  termios settings = ConsoleSettings();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &settings, nullptr);
  if (pid < 0) return ErrnoError("forkpty");
  // The child doesn't come back from Exec, so what follows runs in the parent alone.
  if (pid == 0) Exec(argv);
  // Programs executed later in this process must not inherit this terminal's master side.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<PtyProcess>(new PtyProcess(pid, master));
}

PtyProcess::~PtyProcess() {
  // After reaping, the number may be in use by another process, so the kill depends on exit_ being
  // empty.
  if (!exit_) KillAndReap(pid_);
  close(master_);
}

void PtyProcess::Write(std::string_view keys) {
  while (!keys.empty()) {
    // A write may take only part of the keys; the rest goes out in the next round, and an
    // interrupted write is simply repeated.
    const ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    keys.remove_prefix(static_cast<size_t>(written));
  }
}

bool PtyProcess::ReadSome(milliseconds timeout) {
  if (ended_) return false;
  pollfd ready{master_, POLLIN, 0};
  const int polled = poll(&ready, 1, static_cast<int>(timeout.count()));
  // Covers both a timeout and an interrupted poll; ended_ stays false, so callers can tell this
  // from the end of the output.
  if (polled <= 0) return false;
  char buffer[4096];
  const ssize_t count = read(master_, buffer, sizeof buffer);
  // Nothing was read, but the terminal is still open, so the caller should just try again.
  if (count < 0 && errno == EINTR) return true;
  // Linux reports the closed other side as EIO once everything written was read.
  if (count <= 0) {
    ended_ = true;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(count));
  return true;
}

bool PtyProcess::WaitFor(std::string_view text, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const size_t found = output_.find(text, matched_);
    if (found != std::string::npos) {
      // Moves past the match, so waiting for the same prompt twice needs it to be shown twice.
      matched_ = found + text.size();
      return true;
    }
    // One failed read isn't final; the loop stops when the terminal has ended or the time is up.
    if (!ReadSome(Remaining(deadline)) && (ended_ || Clock::now() >= deadline)) return false;
  }
}

bool PtyProcess::WaitForEchoOff(milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // The master and the program's side share one set of terminal settings.
    termios settings{};
    // Echo is read from the settings, not judged from output, so a program that turns it off
    // silently is noticed too.
    if (tcgetattr(master_, &settings) == 0 && !(settings.c_lflag & ECHO)) return true;
    if (Clock::now() >= deadline) return false;
    ReadSome(milliseconds(5));
  }
}

std::optional<int> PtyProcess::Wait(milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!ended_ && Clock::now() < deadline) ReadSome(Remaining(deadline));
  // Uses whatever the reading left of the deadline, and asks at least once even if nothing is
  // left.
  if (!exit_) exit_ = Reap(pid_, deadline);
  return exit_;
}

void PtyProcess::Signal(int signal) {
  if (!exit_) kill(pid_, signal);
}

Outcome RunWithoutTerminal(const std::vector<std::string>& argv, milliseconds timeout) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {"", ErrnoError("pipe").message(), std::nullopt};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {"", ErrnoError("pipe").message(), std::nullopt};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Lets KillAndReap reach whatever the program starts, not just the program.
    setpgid(0, 0);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    Exec(argv);
  }
  // The child has its own copies; an end kept open here would hold off the end of file for good.
  close(out[1]);
  close(err[1]);

  Outcome outcome;
  const Clock::time_point deadline = Clock::now() + timeout;
  // Both pipes are watched together: reading one to its end first could leave the program stuck on
  // the other once it is full.
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  // Counts the streams not yet at their end. After a failed fork there is nothing to read, so the
  // loop is skipped.
  int open = pid < 0 ? 0 : 2;
  while (open > 0 && Clock::now() < deadline) {
    if (poll(streams, 2, static_cast<int>(Remaining(deadline).count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(streams[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        texts[i]->append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        streams[i].fd = -1;  // poll skips negative descriptors
        --open;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (pid > 0) {
    // The deadline is shared with the reading above. If it has already passed, Reap makes one
    // attempt, and a program still running is then killed and reported without a status.
    outcome.exitStatus = Reap(pid, deadline);
    if (!outcome.exitStatus) KillAndReap(pid);
  }
  return outcome;
}

}  // namespace qob::testing
