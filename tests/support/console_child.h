#pragma once
// Windows consoles for tests: a pseudo console that the test types at and reads the screen
// output of, and a test of the same program run on it as a child process. What a person
// does at a console window, the test does here; under Wine as on Windows. Windows only.

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qob::testing {

class PseudoConsole {
 public:
  // A console `columns` wide; nullptr (with a test failure) when the system has none.
  static std::unique_ptr<PseudoConsole> Open(int columns = 80);
  ~PseudoConsole();
  PseudoConsole(const PseudoConsole&) = delete;
  PseudoConsole& operator=(const PseudoConsole&) = delete;

  // Runs the test `name` of this program (usually a DISABLED_ one, which only runs when
  // asked for by name) on the console and gives its exit code, after at most a minute
  // (then it is ended and the code is STATUS_TIMEOUT). `typed` is what the keyboard
  // sends meanwhile, in the console's terminal form ("\r" for Enter).
  DWORD RunTest(const std::string& name, std::string_view typed = {});

  // Everything the console has shown so far, as the terminal text it sends.
  std::string Output();

 private:
  PseudoConsole() = default;

  HPCON console_ = nullptr;
  HANDLE input_ = INVALID_HANDLE_VALUE;   // what the keyboard sends
  HANDLE output_ = INVALID_HANDLE_VALUE;  // what the screen shows
  std::thread reader_;
  std::mutex mutex_;
  std::string shown_;
};

// True in a test that PseudoConsole::RunTest started.
bool InConsoleChild();

// In such a test: points the standard handles, and the C runtime's standard streams, at
// the console, as they are in a program started at a console window.
void UseConsoleAsStandardStreams();

}  // namespace qob::testing
