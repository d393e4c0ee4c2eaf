/*
 * Starts a program in a pseudo-terminal or on pipes, and collects its output without ever blocking
 * past a deadline. Process::Start forks, and the child sets up its descriptors and environment
 * before it becomes the program. From then on ReadSome is the one place that reads: Write,
 * WaitFor, WaitForEchoOff and Wait call it and work on the text it appends. A descriptor that has
 * nothing more to give becomes -1 in reading_, and exit_ is filled once the program is reaped,
 * after which its pid must not be signalled.
 */
#include "tests/support/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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

// Clamped at zero because poll takes a negative timeout as "wait forever". A fraction of a
// millisecond is cut off, so 0.9 ms left gives 0.
milliseconds Remaining(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// Follows the shell's convention: a program ended by SIGTERM (15) gives 143, one that called
// exit(3) gives 3.
int ExitStatusOf(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Polls for the end of `pid` until `deadline`.
std::optional<int> Reap(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    // WNOHANG keeps the wait from blocking, and asking before looking at the clock means that even
    // an expired deadline gets one try.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitStatusOf(status);
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// The program leads its own process group, so whatever it started goes with it.
void KillAndReap(pid_t pid) {
  // A negative pid addresses the whole group. The group exists because forkpty makes the child a
  // session leader and the pipe variant calls setpgid.
  kill(-pid, SIGKILL);
  int status = 0;
  // Collecting the status keeps the killed program from staying behind as a zombie; a signal
  // arriving here merely restarts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// In the child: only the three standard descriptors go on to the program, so that it
// holds no other test's terminal or pipe open.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const Environment& environment) {
  close_range(3, ~0U, 0);
  Environment neutral = {{"TERM", "dumb"},
                         {"QOB_PASSWORD", std::nullopt},
                         {"QOB_HISTFILE", ""},
                         {"HOME", "/nonexistent"}};
  // Later entries win, since they are applied in order with overwriting: a caller's TERM replaces
  // "dumb".
  neutral.insert(neutral.end(), environment.begin(), environment.end());
  for (const auto& [name, value] : neutral) {
    // No value removes the variable, while an empty string leaves it set but empty.
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to argv's own strings, which stay alive until execv replaces the process.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails; 127 is what a shell reports for a command not found. _exit
  // skips the exit handlers and the buffered output inherited from the test process.
  _exit(127);
}

// A console's line discipline: lines edited and echoed as typed, Ctrl-C and Ctrl-D
// working; output passed through unchanged.
termios ConsoleSettings() {
  termios settings{};
  settings.c_iflag = ICRNL | IUTF8;
  // Without OPOST a "\n" is not turned into "\r\n".
  settings.c_oflag = 0;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  // A control character's code is its letter's minus 64: Ctrl-C is 67 - 64 = 3, Ctrl-D 68 - 64 =
  // 4.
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

// Must be called before anything else can change errno, cleanup with close included.
platform::Error ErrnoError(std::string_view what) {
  return platform::Error(std::string(what) + ": " + std::strerror(errno));
}

// A started child and the descriptors its output is read from.
struct Child {
  pid_t pid;
  int outFd;
  int errFd;
};

platform::Result<Child> StartInTerminal(const std::vector<std::string>& argv, Terminal terminal,
                                        const Environment& environment) {
  termios settings = ConsoleSettings();
  // Switches off line editing, echo, signal keys and the translation of carriage returns, so
  // control bytes arrive as data.
  if (terminal == Terminal::kRaw) cfmakeraw(&settings);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &settings, nullptr);
  if (pid < 0) return ErrnoError("forkpty");
  if (pid == 0) Exec(argv, environment);
  // Keeps the master side out of programs that other code in this process executes later.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  return Child{pid, master, -1};
}

platform::Result<Child> StartWithoutTerminal(const std::vector<std::string>& argv,
                                             const Environment& environment) {
  int out[2], err[2];
  // The flag closes these descriptors on exec, but copies made by dup2 don't inherit it, so the
  // child's standard streams survive.
  if (pipe2(out, O_CLOEXEC) != 0) return ErrnoError("pipe");
  if (pipe2(err, O_CLOEXEC) != 0) {
    platform::Error error = ErrnoError("pipe");
    close(out[0]);
    close(out[1]);
    return error;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Makes the child a group leader, which KillAndReap relies on.
    setpgid(0, 0);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    Exec(argv, environment);
  }
  // The message is taken before the closes below, which may overwrite errno.
  platform::Error error = pid < 0 ? ErrnoError("fork") : platform::Error();
  // The parent has to give up its write ends; while it held them, reading would never reach the
  // end of the output.
  close(out[1]);
  close(err[1]);
  if (error) {
    close(out[0]);
    close(err[0]);
    return error;
  }
  return Child{pid, out[0], err[0]};
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so the condition is evaluated at least once even with a zero
    // timeout.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

std::string ProgramPath(std::string_view relative) {
  const char* dir = std::getenv("QOB_BIN_DIR");
  // A missing variable fails the test but doesn't stop it; the path then starts at the current
  // directory.
  EXPECT_NE(dir, nullptr) << "QOB_BIN_DIR names the build tree";
  return std::string(dir ? dir : ".") + "/" + std::string(relative);
}

platform::Result<std::unique_ptr<Process>> Process::Start(const std::vector<std::string>& argv,
                                                          Terminal terminal,
                                                          const Environment& environment) {
  const bool inTerminal = terminal != Terminal::kNone;
  auto started = inTerminal ? StartInTerminal(argv, terminal, environment)
                            : StartWithoutTerminal(argv, environment);
  if (!started.ok()) return started.error();
  return std::unique_ptr<Process>(
      new Process(started->pid, started->outFd, started->errFd, inTerminal));
}

Process::~Process() {
  // Once reaped, the pid may belong to another process, so only an unreaped program is killed.
  if (!exit_) KillAndReap(pid_);
  close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void Process::Write(std::string_view keys) {
  if (!terminal_) return;
  const int flags = fcntl(outFd_, F_GETFL);
  // A blocking write could hang on a full terminal while the program waits for its echo to be
  // read. Non-blocking, it reports EAGAIN, and the loop drains output before trying again.
  fcntl(outFd_, F_SETFL, flags | O_NONBLOCK);
  const Clock::time_point deadline = Clock::now() + kPatience;
  while (!keys.empty() && Clock::now() < deadline) {
    const ssize_t written = write(outFd_, keys.data(), keys.size());
    if (written >= 0) {
      keys.remove_prefix(static_cast<size_t>(written));
    } else if (errno == EAGAIN) {
      if (!ReadSome(milliseconds(5)) && Ended()) break;
    } else if (errno != EINTR) {
      break;
    }
  }
  fcntl(outFd_, F_SETFL, flags);
}

bool Process::ReadSome(milliseconds timeout) {
  // With both descriptors at -1, poll would just sleep through the timeout.
  if (Ended()) return false;
  pollfd ready[2] = {{reading_[0], POLLIN, 0}, {reading_[1], POLLIN, 0}};
  if (poll(ready, 2, static_cast<int>(timeout.count())) <= 0) return false;
  std::string* texts[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    // Any event counts, not just POLLIN: a hang-up must lead to a read too, because that read
    // finds the end.
    if (ready[i].fd < 0 || ready[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t count = read(ready[i].fd, buffer, sizeof buffer);
    if (count > 0) {
      texts[i]->append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      // Linux reports a terminal's closed other side as EIO once everything written was
      // read; poll skips the negative descriptor from now on.
      reading_[i] = -1;
    }
  }
  return true;
}

bool Process::WaitFor(std::string_view text, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Searches the collected text from the last match rather than just the new piece, so "name?"
    // is found even if it arrives as "na" and "me?".
    const size_t found = out_.find(text, matched_);
    if (found != std::string::npos) {
      matched_ = found + text.size();
      return true;
    }
    // False from ReadSome may also mean an interrupted poll, so giving up takes the end of the
    // output or a passed deadline.
    if (!ReadSome(Remaining(deadline)) && (Ended() || Clock::now() >= deadline)) return false;
  }
}

bool Process::WaitForEchoOff(milliseconds timeout) {
  if (!terminal_) return false;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // The master and the program's side share one set of terminal settings.
    termios settings{};
    if (tcgetattr(outFd_, &settings) == 0 && !(settings.c_lflag & ECHO)) return true;
    if (Clock::now() >= deadline) return false;
    ReadSome(milliseconds(5));
  }
}

std::optional<int> Process::Wait(milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!Ended() && Clock::now() < deadline) ReadSome(Remaining(deadline));
  // Closed outputs don't prove that the program has ended, so what is left of the same deadline
  // goes to reaping it. On a timeout exit_ stays empty and a later call can try again.
  if (!exit_) exit_ = Reap(pid_, deadline);
  return exit_;
}

void Process::Signal(int signal) {
  if (!exit_) kill(pid_, signal);
}

void Process::Resize(int rows, int columns) {
  if (!terminal_) return;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(outFd_, TIOCSWINSZ, &size);
}

Outcome RunWithoutTerminal(const std::vector<std::string>& argv, milliseconds timeout) {
  auto started = Process::Start(argv, Terminal::kNone);
  // A program that couldn't be started shows as no exit status, with the reason in place of its
  // standard error.
  if (!started.ok()) return {"", started.error().message(), std::nullopt};
  Process& process = **started;
  const std::optional<int> exitStatus = process.Wait(timeout);
  // The texts are copied out before the handle is destroyed, which is what kills a program that
  // overran its timeout.
  return {process.Output(), process.Errors(), exitStatus};
}

}  // namespace qob::testing
