/*
 * Starts the qob shell in a terminal and talks to it by typing keys and waiting for texts. Await
 * is the core: AwaitPrompt, Run and EnterPassword build on it, and consumed_ marks where the next
 * answer begins. If the shell could not be started, process_ stays null and the waits give
 * nothing.
 */
#include "tests/support/shell_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace qob::testing {

std::string WithoutTimes(std::string text) {
  // A log line can follow a prompt on the same terminal line (end of input at the prompt).
  static const std::regex logStamp("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  // The fraction is optional and must not end in 0, so ".5" and ".123456789" match whole.
  static const std::string clock =
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{0,8}[1-9])?";
  static const std::regex localTime(clock + " [+-][0-9]{4} [^ \\]]+ m=\\+[0-9]+\\.[0-9]{9}");
  static const std::regex utcTime(clock + " \\+0000 UTC");
  text = std::regex_replace(text, logStamp, "<log> ");
  // Local times go before UTC ones: on a machine set to UTC, a local time also contains "+0000
  // UTC", and the other order would leave its " m=+..." behind.
  text = std::regex_replace(text, localTime, "<local time>");
  return std::regex_replace(text, utcTime, "<utc time>");
}

ShellSession::ShellSession(const std::vector<std::string>& flags, Terminal terminal,
                           const Environment& environment) {
  std::vector<std::string> argv = {ProgramPath("shell/qob")};
  argv.insert(argv.end(), flags.begin(), flags.end());
  auto started = Process::Start(argv, terminal, environment);
  if (!started.ok()) {
    ADD_FAILURE() << "cannot start qob: " << started.error();
    return;
  }
  process_ = std::move(started).value();
}

std::vector<std::string> ShellSession::FlagsFor(int port, std::vector<std::string> more) {
  std::vector<std::string> flags = {"-u", kUser, "-h", "127.0.0.1", "-p", std::to_string(port)};
  flags.insert(flags.end(), more.begin(), more.end());
  return flags;
}

void ShellSession::EnterPassword(std::string_view password) {
  // Typed before the echo goes off, the password would show on the terminal.
  ASSERT_TRUE(Await("password:")) << Output();
  // process_ is not null here: without a process, Await gives nothing and the assertion above has
  // already returned.
  ASSERT_TRUE(process_->WaitForEchoOff(kPatience)) << Output();
  Type(std::string(password) + "\n");
}

void ShellSession::Type(std::string_view keys) {
  if (process_) process_->Write(keys);
}

std::optional<std::string> ShellSession::Await(std::string_view text, milliseconds patience) {
  if (!process_ || !process_->WaitFor(text, patience)) return std::nullopt;
  // Searches again from consumed_ to find where the match lies. With "x\nqob>" and consumed_ at 0,
  // "qob>" is found at 2, the caller gets "x\n" and consumed_ becomes 6. A timeout leaves
  // consumed_ as it was, so the unread output stays for the next wait.
  const size_t found = Output().find(text, consumed_);
  std::string before = Output().substr(consumed_, found - consumed_);
  consumed_ = found + text.size();
  return before;
}

std::optional<std::string> ShellSession::AwaitPrompt() { return Await("qob>"); }

std::string ShellSession::Run(std::string_view line) {
  Type(std::string(line) + "\n");
  std::optional<std::string> answer = AwaitPrompt();
  // A missing prompt fails the test but does not stop it; the caller then gets an empty answer.
  // Long statements are cut to 200 characters in the message.
  EXPECT_TRUE(answer) << "no prompt after " << line.substr(0, 200) << "\n"
                      << Output().substr(consumed_);
  return answer.value_or("");
}

std::optional<int> ShellSession::Wait() {
  return process_ ? process_->Wait(kPatience) : std::nullopt;
}

const std::string& ShellSession::Output() const {
  // Static, because the method returns a reference that must outlive the call.
  static const std::string kNothing;
  return process_ ? process_->Output() : kNothing;
}

std::optional<long> ShellSession::ResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // From "VmRSS:   1234 kB" the text after the six characters of the label goes to stol, which
    // skips the blanks and stops at " kB", giving 1234.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace qob::testing
