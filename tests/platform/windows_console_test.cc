// The console on Windows, on pseudo consoles that the tests type at: the password read
// without echo and the mode put back however the read ends, Ctrl-C as a request, the
// console's width, UTF-8 in and out, and the console's own line input.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/line_editor.h"
#include "platform/terminal.h"
#include "tests/support/console_child.h"

namespace qob::testing {
namespace {

// The tests named DISABLED_... run only as children on a pseudo console.
#define CONSOLE_CHILD_ONLY()           \
  if (!InConsoleChild()) GTEST_SKIP(); \
  UseConsoleAsStandardStreams()

constexpr DWORD kReturned = 7;

DWORD InputMode() {
  DWORD mode = 0;
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
  return mode;
}

TEST(WindowsConsole, DISABLED_ReadsPassword) {
  CONSOLE_CHILD_ONLY();
  const DWORD before = InputMode();
  ASSERT_NE(before & ENABLE_ECHO_INPUT, 0u);
  const platform::Result<std::string> password = platform::ReadPassword();
  ASSERT_TRUE(password.ok()) << password.error();
  EXPECT_EQ(*password, "s\xC3\xA9same 1");
  EXPECT_EQ(InputMode(), before);
}

TEST(WindowsConsole, PasswordIsReadWithoutEchoAndTheModePutBack) {
  auto console = PseudoConsole::Open();
  ASSERT_NE(console, nullptr);
  // Typed in UTF-8, whatever the console's code page.
  EXPECT_EQ(console->RunTest("WindowsConsole.DISABLED_ReadsPassword", "s\xC3\xA9same 1\r"), 0u)
      << console->Output();
  EXPECT_EQ(console->Output().find("same 1"), std::string::npos) << console->Output();
}

// Ctrl-C once the password is being read, that is once echo is off.
TEST(WindowsConsole, DISABLED_InterruptedWhileReadingPassword) {
  CONSOLE_CHILD_ONLY();
  std::thread press([] {
    for (int i = 0; i < 6000 && (InputMode() & ENABLE_ECHO_INPUT) != 0; ++i) Sleep(10);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  press.detach();
  (void)platform::ReadPassword();  // the program ends inside
  ExitProcess(kReturned);
}

TEST(WindowsConsole, DISABLED_ReportsEcho) {
  CONSOLE_CHILD_ONLY();
  EXPECT_NE(InputMode() & ENABLE_ECHO_INPUT, 0u);
}

TEST(WindowsConsole, CtrlCWhileReadingPasswordEndsTheProgramWithEchoBack) {
  auto console = PseudoConsole::Open();
  ASSERT_NE(console, nullptr);
  const DWORD ended = console->RunTest("WindowsConsole.DISABLED_InterruptedWhileReadingPassword");
  // Windows ends it with STATUS_CONTROL_C_EXIT, Wine with 0; not by returning from the read.
  EXPECT_TRUE(ended == static_cast<DWORD>(STATUS_CONTROL_C_EXIT) || ended == 0)
      << ended << console->Output();
  // The next program on the same console finds echo on again.
  EXPECT_EQ(console->RunTest("WindowsConsole.DISABLED_ReportsEcho"), 0u) << console->Output();
}

TEST(WindowsConsole, PasswordNeedsAConsole) {
  // The tests' own standard input is no console.
  const platform::Result<std::string> password = platform::ReadPassword();
  ASSERT_FALSE(password.ok());
  EXPECT_FALSE(password.error().message().empty());
  EXPECT_FALSE(platform::StandardInputIsTerminal());
}

TEST(WindowsConsole, DISABLED_CtrlCIsARequest) {
  CONSOLE_CHILD_ONLY();
  const HANDLE pressed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> calls{0};
  {
    auto catcher = platform::InterruptCatcher::Install([&] {
      ++calls;
      SetEvent(pressed);
    });
    ASSERT_NE(catcher, nullptr);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_EQ(WaitForSingleObject(pressed, 60000), WAIT_OBJECT_0);
  }
  EXPECT_EQ(calls, 1);  // and the program goes on
}

TEST(WindowsConsole, CtrlCRunsTheCatchersRequestAndTheProgramGoesOn) {
  auto console = PseudoConsole::Open();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->RunTest("WindowsConsole.DISABLED_CtrlCIsARequest"), 0u) << console->Output();
}

TEST(WindowsConsole, DISABLED_KnowsItsWidth) {
  CONSOLE_CHILD_ONLY();
  EXPECT_TRUE(platform::StandardInputIsTerminal());
  EXPECT_TRUE(platform::StandardOutputIsTerminal());
  EXPECT_EQ(platform::StandardOutputColumns(), 61);
}

TEST(WindowsConsole, WidthIsTheConsoleWindowsAndNothingElsewhere) {
  auto console = PseudoConsole::Open(61);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->RunTest("WindowsConsole.DISABLED_KnowsItsWidth"), 0u) << console->Output();
  // The tests' own standard output is a pipe.
  EXPECT_FALSE(platform::StandardOutputIsTerminal());
  EXPECT_EQ(platform::StandardOutputColumns(), 0);
}

// As the shell writes: through its own buffer, not through the C library's stdio.
TEST(WindowsConsole, DISABLED_WritesUtf8) {
  CONSOLE_CHILD_ONLY();
  platform::UseUtf8Console();
  std::ios::sync_with_stdio(false);
  std::cout << "[\xC2\xB5s \xE2\x82\xAC]\n" << std::flush;
  EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
}

TEST(WindowsConsole, Utf8TextShowsAsItsCharacters) {
  auto console = PseudoConsole::Open();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->RunTest("WindowsConsole.DISABLED_WritesUtf8"), 0u) << console->Output();
  // The console passes on what it shows in UTF-8: the same bytes, had they been shown as
  // characters of the code page, would come out differently.
  EXPECT_NE(console->Output().find("[\xC2\xB5s \xE2\x82\xAC]"), std::string::npos)
      << console->Output();
}

TEST(WindowsConsole, LineFeedsReachAPipeUnchanged) {
  int ends[2];
  ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
  std::fflush(stdout);
  const int saved = _dup(1);
  _dup2(ends[1], 1);
  platform::UseUtf8Console();
  std::fputs("a\nb\n", stdout);
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  _close(ends[1]);
  char read[16] = {};
  const int count = _read(ends[0], read, sizeof read);
  _close(ends[0]);
  EXPECT_EQ(std::string(read, count > 0 ? count : 0), "a\nb\n");
}

TEST(WindowsConsole, DISABLED_ReadsEditedLines) {
  CONSOLE_CHILD_ONLY();
  const auto editor = platform::LineEditor::Open("qob>");
  ASSERT_NE(editor, nullptr);
  using Kind = platform::LineEditor::Input::Kind;
  platform::LineEditor::Input input = editor->Read();
  EXPECT_EQ(input.kind, Kind::kLine);
  EXPECT_EQ(input.text, "select 'cr\xC3\xA8me'");
  input = editor->Read();
  EXPECT_EQ(input.kind, Kind::kLine);
  EXPECT_EQ(input.text, "yx");  // "x", cursor left, "y"
  EXPECT_EQ(editor->Read().kind, Kind::kEnd);
}

TEST(WindowsConsole, LinesAreTheConsolesOwnEditedLinesUntilCtrlZ) {
  auto console = PseudoConsole::Open();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->RunTest("WindowsConsole.DISABLED_ReadsEditedLines",
                             "select 'cr\xC3\xA8me'\rx\x1b[Dy\r\x1a\r"),
            0u)
      << console->Output();
  EXPECT_NE(console->Output().find("qob>"), std::string::npos) << console->Output();
}

TEST(WindowsConsole, NoEditorWithoutAConsole) {
  EXPECT_EQ(platform::LineEditor::Open("qob>"), nullptr);
}

}  // namespace
}  // namespace qob::testing
