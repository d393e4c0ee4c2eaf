#pragma once
// Running programs under test: in a pseudo-terminal, as a person at a console would, or
// with no terminal at all. Every wait has a deadline and every program started is killed
// and reaped at the latest when its handle goes away.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qob::testing {

using std::chrono::milliseconds;

// Long enough for a sanitizer build on a loaded machine, short enough that a stuck
// program fails the test instead of hanging it.
inline constexpr milliseconds kPatience(60000);

// True once `condition` holds, checked every few milliseconds until `timeout`.
bool Eventually(const std::function<bool()>& condition, milliseconds timeout = kPatience);

// $QOB_BIN_DIR/<relative>: the programs under test in the build tree.
std::string ProgramPath(std::string_view relative);

// Changes to a program's environment: a variable set to a value, or removed (nothing).
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What a program gets for its standard input and outputs.
enum class Terminal {
  kConsole,  // a terminal that edits and echoes lines as typed, as a person at a console has it
  kRaw,      // a terminal that hands every byte over unchanged and echoes nothing; lines of
             // any length (a console line stops at 4095 bytes)
  kNone,     // no terminal: input from /dev/null, standard output and error captured apart
};

// A program under test. A terminal leaves the program's output unprocessed, so "\n"
// arrives as "\n".
//
// Programs start in the test's environment without what the user keeps for the shell:
// TERM is "dumb" (lines are read plainly, as the exact transcripts expect), there is no
// QOB_PASSWORD, no history file and no home with a password file in it. `environment`
// changes that.
class Process {
 public:
  // `argv[0]` is the program's path.
  static platform::Result<std::unique_ptr<Process>> Start(const std::vector<std::string>& argv,
                                                          Terminal terminal = Terminal::kConsole,
                                                          const Environment& environment = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Types `keys` at the terminal, reading what the program shows meanwhile: a program
  // that echoes what it reads would otherwise stop on a full terminal.
  void Write(std::string_view keys);

  // Reads until `text` appears in Output() after the end of the previous match; true when
  // it did before `timeout`.
  bool WaitFor(std::string_view text, milliseconds timeout);

  // True once the terminal stops echoing (a password is being read), within `timeout`.
  bool WaitForEchoOff(milliseconds timeout);

  // Reads until the program closes its outputs and gives its exit status (128 + the
  // signal when a signal ended it), or nothing when `timeout` passed first.
  std::optional<int> Wait(milliseconds timeout);

  // Sends `signal` to the program.
  void Signal(int signal);

  // Sets the size of the terminal's window, as resizing it does; nothing without a
  // terminal. A terminal starts without one (0 by 0).
  void Resize(int rows, int columns);

  // Everything the terminal showed so far, the program's output and the echo; without a
  // terminal, its standard output.
  const std::string& Output() const { return out_; }
  // Without a terminal, its standard error so far.
  const std::string& Errors() const { return err_; }

 private:
  Process(pid_t pid, int outFd, int errFd, bool terminal)
      : pid_(pid), outFd_(outFd), errFd_(errFd), terminal_(terminal), reading_{outFd, errFd} {}
  // Reads what is available within `timeout`; false at the end of the output or the timeout.
  bool ReadSome(milliseconds timeout);
  bool Ended() const { return reading_[0] < 0 && reading_[1] < 0; }

  pid_t pid_;
  int outFd_;  // the terminal's master side, or standard output's pipe
  int errFd_;  // standard error's pipe; -1 with a terminal
  bool terminal_;
  int reading_[2];           // outFd_ and errFd_ while they still give something, -1 after
  std::optional<int> exit_;  // set once the program is reaped
  std::string out_;
  std::string err_;
  size_t matched_ = 0;
};

struct Outcome {
  std::string out;
  std::string err;
  std::optional<int> exitStatus;  // nothing when the program had to be killed
};

// Runs `argv` with no terminal, killing it if it has not ended within `timeout`.
Outcome RunWithoutTerminal(const std::vector<std::string>& argv, milliseconds timeout);

}  // namespace qob::testing
