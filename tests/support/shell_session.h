#pragma once
// The qob shell in its own pseudo-terminal, driven as a person at the console drives it,
// and what the terminal showed, read back in order.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/account.h"
#include "tests/support/programs.h"

namespace qob::testing {

// `text` with its time stamps replaced, so that transcripts compare exactly:
// a logger line's "2024/03/05 14:07:09 " becomes "<log> ", a local full time text with
// its monotonic reading "<local time>", a UTC one "<utc time>".
std::string WithoutTimes(std::string text);

// One run of qob in its own terminal, which shows both its standard output and its
// standard error. Each wait consumes the output up to what it waited for.
class ShellSession {
 public:
  explicit ShellSession(const std::vector<std::string>& flags,
                        Terminal terminal = Terminal::kConsole,
                        const Environment& environment = {});
  // The flags that reach qob-server on 127.0.0.1:`port` as kUser, then `more`.
  static std::vector<std::string> FlagsFor(int port, std::vector<std::string> more = {});

  bool started() const { return process_ != nullptr; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }

  // Waits for the password prompt and for the echo to go off, then types `password` and
  // Enter.
  void EnterPassword(std::string_view password = kPassword);
  // Types `keys` as they are, without waiting for anything.
  void Type(std::string_view keys);
  // Gives the terminal a window of `rows` lines of `columns` cells.
  void Resize(int rows, int columns) {
    if (process_) process_->Resize(rows, columns);
  }
  // Waits for the next prompt; what the shell wrote before it (with the echo of what was
  // typed, on a console), or nothing when no prompt came within kPatience.
  std::optional<std::string> AwaitPrompt();
  // Waits for the next `text`; what came before it, or nothing.
  std::optional<std::string> Await(std::string_view text, milliseconds patience = kPatience);
  // Types `line` and Enter and gives the answer up to the next prompt. Call it when the
  // shell waits at a prompt.
  std::string Run(std::string_view line);
  // Waits for the shell to end; its exit status.
  std::optional<int> Wait();

  // Everything the terminal showed so far.
  const std::string& Output() const;
  // Output() WithoutTimes, for comparing whole transcripts.
  std::string Transcript() const { return WithoutTimes(Output()); }

  // The shell's resident memory in KiB, from /proc; nothing once it has gone.
  std::optional<long> ResidentKiB() const;

 private:
  std::unique_ptr<Process> process_;
  size_t consumed_ = 0;  // how much of the output the waits have handed out
};

}  // namespace qob::testing
