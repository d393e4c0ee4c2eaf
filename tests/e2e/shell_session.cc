/*
 * Plays the user of a qob process on a pseudo-terminal and turns what it shows into text that a
 * test can compare exactly. The constructor starts the process; each typing method waits for the
 * prompt it answers before it writes. Transcript passes the output through WithoutTimes, while
 * Banner and Opening build the text to expect. The methods dereference process_, so check
 * started() first.
 */
#include "tests/e2e/shell_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace qob::testing {

std::string Banner(std::string_view hostField, std::string_view portField,
                   std::string_view protocolField) {
  // The last row has no line end; Opening adds it, with the empty line after it.
  return ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".- Successfully Started CLI Instance -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-                                   -.\n"
         ".-    Database:    QOB               -.\n"
         ".-    Version:     v0.1              -.\n"
         ".-                                   -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-      Connection Information       -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-                                   -.\n"
         ".-    Host: " +
         std::string(hostField) +
         " -.\n"
         ".-                                   -.\n"
         ".-    Server Port: " +
         std::string(portField) +
         "         -.\n"
         ".-    Protocol:    " +
         std::string(protocolField) +
         "         -.\n"
         ".-                                   -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.";
}

std::string Opening(std::string_view banner) {
  return "\n" + std::string(banner) + "\n\npassword:";
}

std::string WithoutTimes(std::string text) {
  // A log line can follow a prompt on the same terminal line (end of input at the prompt).
  static const std::regex logStamp("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  // The fraction must end in a nonzero digit, as Go trims trailing zeros: ".12" matches, ".120"
  // does not.
  static const std::string clock =
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{0,8}[1-9])?";
  static const std::regex localTime(clock + " [+-][0-9]{4} [^ \\]]+ m=\\+[0-9]+\\.[0-9]{9}");
  static const std::regex utcTime(clock + " \\+0000 UTC");
  text = std::regex_replace(text, logStamp, "<log> ");
  // Local times go before UTC ones: on a machine in UTC, "+0000 UTC m=+1.000000001" would
  // otherwise lose its front to utcTime and leave the reading behind.
  text = std::regex_replace(text, localTime, "<local time>");
  return std::regex_replace(text, utcTime, "<utc time>");
}

ShellSession::ShellSession(const std::vector<std::string>& flags) {
  std::vector<std::string> argv = {ProgramPath("shell/qob")};
  argv.insert(argv.end(), flags.begin(), flags.end());
  auto process = PtyProcess::Start(argv);
  if (!process.ok()) {
    // A constructor has no result to return, so the failure is recorded here and process_ stays
    // null.
    ADD_FAILURE() << "cannot start qob: " << process.error();
    return;
  }
  process_ = std::move(process).value();
}

void ShellSession::EnterPassword(std::string_view typed) {
  // Typed before the echo goes off, the password would show on the terminal.
  ASSERT_TRUE(process_->WaitFor("password:", kPatience)) << Transcript();
  ASSERT_TRUE(process_->WaitForEchoOff(kPatience)) << Transcript();
  process_->Write(std::string(typed) + "\n");
}

void ShellSession::Type(std::string_view line) { TypeKeys(std::string(line) + "\n"); }

void ShellSession::TypeKeys(std::string_view keys) {
  // A failed ASSERT leaves only this function: nothing is typed, but the calling test goes on.
  ASSERT_TRUE(process_->WaitFor("qob>", kPatience)) << Transcript();
  process_->Write(keys);
}

std::optional<int> ShellSession::Wait() { return process_->Wait(kPatience); }

std::string ShellSession::Transcript() const { return WithoutTimes(process_->Output()); }

}  // namespace qob::testing
