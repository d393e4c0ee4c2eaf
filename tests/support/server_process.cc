/*
 * Runs qob-server as a child process and learns its port from the line it prints once it listens.
 * Start writes the password file, launches the program and retries while a fixed port is still in
 * use; the other methods act on the running process through signals, its output and /proc.
 */
#include "tests/support/server_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace qob::testing {
namespace {

// "qob-server listening on 127.0.0.1:40123" gives 40123.
int PortAfter(const std::string& output, std::string_view announcement) {
  // Gives 0 when the announcement is missing or no digits follow it, which Start takes as a failed
  // launch.
  const size_t start = output.find(announcement);
  if (start == std::string::npos) return 0;
  return std::atoi(output.c_str() + start + announcement.size());
}

}  // namespace

std::unique_ptr<ServerProcess> ServerProcess::Start(const std::filesystem::path& dir, int port,
                                                    std::string_view password,
                                                    const std::vector<std::string>& moreFlags) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the server starts and reads it.
  std::ofstream(dir / "password") << password << "\n";
  std::filesystem::permissions(
      dir / "password", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<std::string> argv = {ProgramPath("server/qob-server"),
                                   "--listen",
                                   "127.0.0.1:" + std::to_string(port),
                                   "--data",
                                   (dir / "data").string(),
                                   "--user",
                                   kUser,
                                   "--password-file",
                                   (dir / "password").string()};
  argv.insert(argv.end(), moreFlags.begin(), moreFlags.end());
  const std::string announcement = "qob-server listening on 127.0.0.1:";
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    auto started = Process::Start(argv);
    if (!started.ok()) {
      ADD_FAILURE() << "cannot start qob-server: " << started.error();
      return nullptr;
    }
    std::unique_ptr<Process> process = std::move(started).value();
    // Waiting for the end of the line as well keeps the port from being read half-written, such as
    // 401 for 40123.
    if (process->WaitFor(announcement, kPatience) && process->WaitFor("\n", kPatience)) {
      const int picked = PortAfter(process->Output(), announcement);
      if (picked > 0)
        return std::unique_ptr<ServerProcess>(new ServerProcess(std::move(process), picked));
    }
    // Lets the failed server end first, so that its reason is in the output before that is
    // searched.
    process->Wait(kPatience);
    const bool busy = process->Output().find("in use") != std::string::npos;
    // Only a busy fixed port is worth another try. The deadline is checked after a failed attempt,
    // so the last attempt may run past it.
    if (!busy || port == 0 || std::chrono::steady_clock::now() >= deadline) {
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
  // SIGKILL cannot be caught, so the wait is only for the process to be gone before the caller
  // goes on.
  process_->Signal(SIGKILL);
  process_->Wait(kPatience);
}

bool ServerProcess::IsStopped() const {
  std::ifstream stat("/proc/" + std::to_string(process_->pid()) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (name) state ...": the name may hold spaces and parentheses, the state follows
  // the last ')'.
  const size_t close = line.rfind(')');
  // In "7 (a) b) T 1" the last ')' is at index 7 and the state at index 9. T means stopped by a
  // signal. If the file cannot be read, line is empty and the answer is false.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

}  // namespace qob::testing
