#pragma once
// Driving the real qob program in a pseudo-terminal and reading its transcript.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty.h"

namespace qob::testing {

// Long enough for a loaded machine, short enough that a stuck program fails the test.
inline constexpr milliseconds kPatience(15000);

// The banner as the shell must show it, from the three field texts with their padding.
std::string Banner(std::string_view hostField, std::string_view portField,
                   std::string_view protocolField);

// What the shell shows from its start up to the prompt for the password.
std::string Opening(std::string_view banner);

// `text` with its time stamps replaced, so that transcripts compare exactly:
// a logger line's "2024/03/05 14:07:09 " becomes "<log> ", a local full time text with
// its monotonic reading "<local time>", a UTC one "<utc time>".
std::string WithoutTimes(std::string text);

// One run of qob in its own terminal.
class ShellSession {
 public:
  explicit ShellSession(const std::vector<std::string>& flags);
  bool started() const { return process_ != nullptr; }

  // Waits for the password prompt and for the echo to go off, then types `typed`.
  void EnterPassword(std::string_view typed);
  // Waits for the next prompt, then types `line` and Enter.
  void Type(std::string_view line);
  // Waits for the next prompt, then types `keys` as they are.
  void TypeKeys(std::string_view keys);
  // Waits for the program to end; its exit status.
  std::optional<int> Wait();
  // The terminal's content so far, WithoutTimes.
  std::string Transcript() const;

 private:
  std::unique_ptr<PtyProcess> process_;
};

}  // namespace qob::testing
