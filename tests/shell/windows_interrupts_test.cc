// Ctrl-C at a Windows console cancels the running statement and the shell goes on.

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/interrupts.h"
#include "tests/support/console_child.h"

namespace qob::testing {
namespace {

TEST(StatementInterrupts, DISABLED_CtrlCCancelsTheRunningStatement) {
  if (!InConsoleChild()) GTEST_SKIP();
  UseConsoleAsStandardStreams();
  const auto interrupts = shell::StatementInterrupts::Install();
  ASSERT_NE(interrupts, nullptr);
  const sql::Context running = interrupts->NextStatement();
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // The console calls the handler on a thread of its own.
  for (int i = 0; i < 6000 && !running.Done(); ++i) Sleep(10);
  EXPECT_EQ(running.Err(), sql::ErrCanceled);
  EXPECT_FALSE(interrupts->NextStatement().Done());
}

TEST(StatementInterrupts, CtrlCAtTheConsoleCancelsTheRunningStatement) {
  auto console = PseudoConsole::Open();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->RunTest("StatementInterrupts.DISABLED_CtrlCCancelsTheRunningStatement"), 0u)
      << console->Output();
}

}  // namespace
}  // namespace qob::testing
