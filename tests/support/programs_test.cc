// The harness itself: if it mis-reports echo, exit statuses or deadlines, every
// end-to-end test of the shell would mislead.

#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <csignal>

namespace qob::testing {
namespace {

std::unique_ptr<Process> StartShellScript(const std::string& script,
                                          Terminal terminal = Terminal::kConsole) {
  auto process = Process::Start({"/bin/sh", "-c", script}, terminal);
  EXPECT_TRUE(process.ok()) << process.error();
  // Null after the recorded failure, so each caller asserts the pointer before using it.
  return process.ok() ? std::move(process).value() : nullptr;
}

TEST(Process, EchoesTypedLinesPassesOutputUnchangedAndReportsTheExitStatus) {
  auto process = StartShellScript("printf 'name?'; read name; printf 'hi %s\\n' \"$name\"; exit 3");
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->WaitFor("name?", kPatience));
  process->Write("ann\n");
  EXPECT_EQ(process->Wait(kPatience), 3);
  // The "ann" and its newline after the prompt are the terminal's echo, not something the script
  // printed.
  EXPECT_EQ(process->Output(), "name?ann\nhi ann\n");
}

TEST(Process, SeesWhenTheProgramTurnsEchoOff) {
  auto process = StartShellScript("stty -echo; printf 'pw:'; read pw; stty echo; echo \"[$pw]\"");
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->WaitFor("pw:", kPatience));
  // Typing has to wait for this: the terminal echoes input as it arrives, so keys sent too early
  // would show up in the output.
  ASSERT_TRUE(process->WaitForEchoOff(kPatience));
  process->Write("secret\n");
  EXPECT_EQ(process->Wait(kPatience), 0);
  EXPECT_EQ(process->Output(), "pw:[secret]\n");
}

TEST(Process, WaitsEndAtTheirDeadlineAndSignalsReachTheProgram) {
  // exec puts sleep in the shell's place, so the signal below hits the process whose status is
  // awaited.
  auto process = StartShellScript("exec sleep 30");
  ASSERT_TRUE(process);
  EXPECT_FALSE(process->WaitFor("never", milliseconds(50)));
  // A timed-out Wait neither kills nor reaps, which lets the second Wait still report the real
  // status.
  EXPECT_EQ(process->Wait(milliseconds(50)), std::nullopt);
  process->Signal(SIGTERM);
  EXPECT_EQ(process->Wait(kPatience), 128 + SIGTERM);
}

TEST(Process, ARawTerminalHandsEveryByteOverAndEchoesNothing) {
  // "$$" is the shell's own pid, and it must equal pid() because the shell is executed directly in
  // the forked child.
  auto process = StartShellScript("printf \"$$:\"; IFS= read -r line; printf '[%s]' \"$line\"",
                                  Terminal::kRaw);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->WaitFor(":", kPatience));
  // On a console these bytes would be Ctrl-C, erase and Ctrl-D; here all three must reach the
  // script as part of the line.
  process->Write("a\x03\x7f\x04b\n");
  EXPECT_EQ(process->Wait(kPatience), 0);
  EXPECT_EQ(process->Output(), std::to_string(process->pid()) + ":[a\x03\x7f\x04b]");
}

TEST(RunWithoutTerminal, CapturesBothOutputsWithNoInput) {
  // cat returns at once because /dev/null is at its end, and the status 4 shows that standard
  // input is no terminal.
  const Outcome outcome = RunWithoutTerminal(
      {"/bin/sh", "-c", "cat; echo out; echo err >&2; [ -t 0 ] || exit 4"}, kPatience);
  EXPECT_EQ(outcome.out, "out\n");
  EXPECT_EQ(outcome.err, "err\n");
  EXPECT_EQ(outcome.exitStatus, 4);

  // The output stays open for 30 seconds, so the 50 ms deadline passes and the program is killed,
  // leaving no status.
  const Outcome stuck = RunWithoutTerminal({"/bin/sh", "-c", "exec sleep 30"}, milliseconds(50));
  EXPECT_EQ(stuck.exitStatus, std::nullopt);
}

}  // namespace
}  // namespace qob::testing
