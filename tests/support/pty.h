#pragma once
// Running programs under test: in a pseudo-terminal, as a person at a console would, or
// with no terminal at all. Every wait has a deadline and every program started is killed
// and reaped at the latest when its handle goes away.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qob::testing {

using std::chrono::milliseconds;

// $QOB_BIN_DIR/<relative>: the programs under test in the build tree.
std::string ProgramPath(std::string_view relative);

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

// A program in its own pseudo-terminal. The terminal echoes what is typed, like a
// console, but leaves the program's output unprocessed, so "\n" arrives as "\n".
class PtyProcess {
 public:
  // `argv[0]` is the program's path.
  static platform::Result<std::unique_ptr<PtyProcess>> Start(const std::vector<std::string>& argv);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Types `keys` at the terminal.
  void Write(std::string_view keys);

  // Reads until `text` appears after the end of the previous match; true when it did
  // before `timeout`.
  bool WaitFor(std::string_view text, milliseconds timeout);

  // True once the terminal stops echoing (a password is being read), within `timeout`.
  bool WaitForEchoOff(milliseconds timeout);

  // Reads until the program closes the terminal and gives its exit status (128 + the
  // signal when a signal ended it), or nothing when `timeout` passed first.
  std::optional<int> Wait(milliseconds timeout);

  // Sends `signal` to the program.
  void Signal(int signal);

  // Everything the terminal showed so far: the program's output and the echo.
  const std::string& Output() const { return output_; }

 private:
  PtyProcess(pid_t pid, int master) : pid_(pid), master_(master) {}
  // Reads what is available within `timeout`; false at the end of the output or the timeout.
  bool ReadSome(milliseconds timeout);

  pid_t pid_;
  int master_;
  bool ended_ = false;       // the terminal's other side is closed
  std::optional<int> exit_;  // set once the program is reaped
  std::string output_;
  size_t matched_ = 0;
};

struct Outcome {
  std::string out;
  std::string err;
  std::optional<int> exitStatus;  // nothing when the program had to be killed
};

// Runs `argv` with standard input from /dev/null and its two outputs captured, killing
// it if it has not ended within `timeout`.
Outcome RunWithoutTerminal(const std::vector<std::string>& argv, milliseconds timeout);

}  // namespace qob::testing
