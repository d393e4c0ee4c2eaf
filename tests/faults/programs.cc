/*
 * Runs qob-server and the qob shell as child processes and steers them by what they print. The
 * server side starts the program, reads the port out of its announcement and retries while a fixed
 * port is still taken. The shell side keeps one read position, consumed_, which Await moves
 * forward; the prompt, password and statement helpers build on it, so they must be called in the
 * order the shell asks for input. Failures to start are recorded as test failures and leave a null
 * pointer or an unset pid.
 */
#include "tests/faults/programs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace qob::hardening {
namespace {

using Clock = std::chrono::steady_clock;

// "qob-server listening on 127.0.0.1:40123" gives 40123.
int PortAfter(const std::string& output, std::string_view announcement) {
  // Gives 0 when the announcement is absent, which the caller treats as not started. atoi stops at
  // the first non-digit, so the line must have arrived whole or the port could be cut short.
  const size_t start = output.find(announcement);
  if (start == std::string::npos) return 0;
  return std::atoi(output.c_str() + start + announcement.size());
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so the condition runs at least once even with a zero timeout. A
    // condition that blocks can overrun the timeout, as the clock is read only between calls.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

ScratchDir::ScratchDir() {
  std::error_code error;
  // The overload with an error code answers false where /dev/shm is missing instead of throwing.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "qob-hardening-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, so the string names the new directory
  // afterwards. On failure path_ stays empty, and the destructor then removes nothing.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a scratch directory under " << base;
    return;
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<ServerProcess> ServerProcess::Start(const std::filesystem::path& dir, int port,
                                                    std::string_view password) {
  // The temporary stream closes at the end of this statement, so the password is on disk before
  // the server starts.
  std::ofstream(dir / "password") << password << "\n";
  const std::vector<std::string> argv = {ProgramPath("server/qob-server"),
                                         "--listen",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--data",
                                         (dir / "data").string(),
                                         "--user",
                                         kUser,
                                         "--password-file",
                                         (dir / "password").string()};
  const std::string announcement = "qob-server listening on 127.0.0.1:";
  const Clock::time_point deadline = Clock::now() + kPatience;
  for (;;) {
    auto started = PtyProcess::Start(argv);
    if (!started.ok()) {
      ADD_FAILURE() << "cannot start qob-server: " << started.error();
      return nullptr;
    }
    std::unique_ptr<PtyProcess> process = std::move(started).value();
    if (process->WaitFor(announcement, kPatience) && process->WaitFor("\n", kPatience)) {
      const int picked = PortAfter(process->Output(), announcement);
      if (picked > 0)
        return std::unique_ptr<ServerProcess>(new ServerProcess(std::move(process), picked));
    }
    // Let the failed process end first, so that its output holds the reason looked for next.
    process->Wait(kPatience);
    const bool busy = process->Output().find("in use") != std::string::npos;
    // Only a fixed port that is in use is worth another try; with port 0 the same failure ends the
    // start at once.
    if (!busy || port == 0 || Clock::now() >= deadline) {
      ADD_FAILURE() << "qob-server did not come up:\n" << process->Output();
      return nullptr;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
}

std::optional<int> ServerProcess::Stop() {
  process_->Signal(SIGTERM);
  return process_->Wait(kPatience);
}

void ServerProcess::Kill() {
  process_->Signal(SIGKILL);
  // Waiting here lets a caller start the next server on the same port and data once this returns.
  process_->Wait(kPatience);
}

std::vector<std::string> ShellProcess::FlagsFor(int port, std::vector<std::string> more) {
  std::vector<std::string> flags = {"-u", kUser, "-h", "127.0.0.1", "-p", std::to_string(port)};
  flags.insert(flags.end(), more.begin(), more.end());
  return flags;
}

ShellProcess::ShellProcess(std::vector<std::string> flags, Terminal terminal) {
  // A small shell sets the terminal up and tells its process id, which stays the shell's
  // through exec.
  std::string setup = "echo \"qob pid $$\"; ";
  if (terminal == Terminal::kRaw) setup += "stty raw -echo; ";
  // With sh -c, the argument after the script becomes $0 and the rest $@. The program path and the
  // flags thus reach exec as separate words, and the quotes keep spaces in a flag intact.
  std::vector<std::string> argv = {"/bin/sh", "-c", setup + "exec \"$0\" \"$@\"",
                                   ProgramPath("shell/qob")};
  argv.insert(argv.end(), flags.begin(), flags.end());
  auto started = PtyProcess::Start(argv);
  if (!started.ok()) {
    ADD_FAILURE() << "cannot start qob: " << started.error();
    // process_ stays null and pid_ stays -1, so started() is false. Type, Wait and Output use
    // process_ unchecked and need a shell that started.
    return;
  }
  process_ = std::move(started).value();
  // The line feed is awaited too, so that all digits of the process id are there: "qob pid 4711"
  // gives 4711 from offset 8, the length of the label.
  if (!Await("qob pid ") || !Await("\n")) {
    ADD_FAILURE() << "the shell did not start:\n" << Output();
    return;
  }
  const size_t at = Output().find("qob pid ");
  pid_ = std::atoi(Output().c_str() + at + 8);
}

std::optional<std::string> ShellProcess::Await(std::string_view text) {
  if (!process_ || !process_->WaitFor(text, kPatience)) return std::nullopt;
  // Searching from consumed_ skips text that earlier waits handed out. After a timeout consumed_
  // is unchanged, so the unread output remains for the next wait or a failure message.
  const size_t found = Output().find(text, consumed_);
  std::string before = Output().substr(consumed_, found - consumed_);
  consumed_ = found + text.size();
  return before;
}

std::optional<std::string> ShellProcess::AwaitPrompt() { return Await("qob>"); }

void ShellProcess::EnterPassword(std::string_view password) {
  // Typed before the echo goes off, the password would show on the terminal.
  ASSERT_TRUE(Await("password:")) << Output();
  ASSERT_TRUE(process_->WaitForEchoOff(kPatience)) << Output();
  Type(std::string(password) + "\n");
}

std::string ShellProcess::Run(std::string_view line) {
  // A prompt left unread from before would end the wait below too early, and each later answer
  // would be one statement behind.
  Type(std::string(line) + "\n");
  std::optional<std::string> answer = AwaitPrompt();
  EXPECT_TRUE(answer) << "no prompt after " << line.substr(0, 200) << "\n"
                      << Output().substr(consumed_);
  return answer.value_or("");
}

std::optional<long> ShellProcess::ResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmRSS:     5120 kB" gives 5120: the label's six characters are cut, and stol skips the
    // blanks and stops before the unit. A process that has ended has no such line or no file, so
    // the loop runs out.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace qob::hardening
