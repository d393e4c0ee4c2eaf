/*
 * Runs one of this program's own tests in a child process attached to a pseudo console. Open
 * connects two pipes to the console and starts a thread that gathers its output under a mutex;
 * RunTest starts the child, types at it and waits for its exit code. The child recognises itself
 * by an environment variable and calls UseConsoleAsStandardStreams to leave the null device it was
 * started with.
 */
#include "tests/support/console_child.h"

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qob::testing {
namespace {

constexpr wchar_t kChildVariable[] = L"QOB_CONSOLE_CHILD";

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that doesn't fit is cut and the buffer's size returned, so only a smaller length
    // means the whole path; otherwise the buffer doubles, from 260 to 520 and so on.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

std::unique_ptr<PseudoConsole> PseudoConsole::Open(int columns) {
  std::unique_ptr<PseudoConsole> console(new PseudoConsole());
  HANDLE keyboard = INVALID_HANDLE_VALUE;
  HANDLE screen = INVALID_HANDLE_VALUE;
  // Each pipe has one end for the console and one kept here: the console reads `keyboard` and
  // writes `screen`, while this side writes input_ and reads output_.
  if (!CreatePipe(&keyboard, &console->input_, nullptr, 0) ||
      !CreatePipe(&console->output_, &screen, nullptr, 0)) {
    ADD_FAILURE() << "pipes for a pseudo console: " << GetLastError();
    return nullptr;
  }
  const HRESULT made = CreatePseudoConsole(COORD{static_cast<SHORT>(columns), 25}, keyboard, screen,
                                           0, &console->console_);
  // The console holds its own copies now.
  CloseHandle(keyboard);
  CloseHandle(screen);
  if (FAILED(made)) {
    ADD_FAILURE() << "CreatePseudoConsole: " << std::hex << made;
    return nullptr;
  }
  // The console stops when its output is not read.
  console->reader_ = std::thread([raw = console.get()] {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(raw->output_, buffer, sizeof buffer, &count, nullptr) && count > 0) {
      // Locked for the append alone, not during the blocking read, so Output never waits for the
      // console to print something.
      const std::lock_guard<std::mutex> lock(raw->mutex_);
      raw->shown_.append(buffer, count);
    }
  });
  return console;
}

// The order matters: the reader must still be draining output while the console closes, and
// output_ can be closed only after the thread that reads it has been joined.
PseudoConsole::~PseudoConsole() {
  CloseHandle(input_);
  ClosePseudoConsole(console_);  // ends the output, so the reader stops
  reader_.join();
  CloseHandle(output_);
}

DWORD PseudoConsole::RunTest(const std::string& name, std::string_view typed) {
  SIZE_T size = 0;
  // This first call only reports the size needed; the second one initialises the list in the
  // buffer, which must live until the list is deleted.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console_, sizeof console_,
                            nullptr, nullptr);
  // The child starts with the null device as its standard handles, not with ours, and
  // turns to the console (UseConsoleAsStandardStreams); with none at all, the C runtime's
  // streams would stay closed.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null;
  startup.StartupInfo.hStdOutput = null;
  startup.StartupInfo.hStdError = null;
  startup.lpAttributeList = list;

  // The quotes keep a path with spaces in one piece. The name is widened character by character,
  // which suits plain ASCII test names.
  std::wstring command = L"\"" + ThisProgram() + L"\" --gtest_also_run_disabled_tests " +
                         L"--gtest_filter=" + std::wstring(name.begin(), name.end());
  // The child inherits a copy of the environment, so the variable is needed only around
  // CreateProcessW; removing it keeps InConsoleChild false in this process.
  SetEnvironmentVariableW(kChildVariable, L"1");
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, nullptr, &startup.StartupInfo, &process) != 0;
  // Saved at once, since the cleanup calls below may replace the last error.
  const DWORD startError = GetLastError();
  SetEnvironmentVariableW(kChildVariable, nullptr);
  DeleteProcThreadAttributeList(list);
  CloseHandle(null);
  if (!started) {
    ADD_FAILURE() << "CreateProcess: " << startError;
    return static_cast<DWORD>(-1);
  }
  CloseHandle(process.hThread);

  DWORD written = 0;
  if (!typed.empty()) {
    WriteFile(input_, typed.data(), static_cast<DWORD>(typed.size()), &written, nullptr);
  }
  DWORD code = STATUS_TIMEOUT;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    // Termination is asynchronous, so the second wait makes sure the child is gone before
    // returning.
    TerminateProcess(process.hProcess, STATUS_TIMEOUT);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hProcess);
  return code;
}

// Gives a copy, as the reader may go on appending; the last text of a child that has just ended
// may still be on its way.
std::string PseudoConsole::Output() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

// Without a buffer the call returns the size needed, terminator included: 2 for the value "1", and
// 0 when the variable is not set.
bool InConsoleChild() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

void UseConsoleAsStandardStreams() {
  const HANDLE in = OpenConsole(L"CONIN$");
  const HANDLE out = OpenConsole(L"CONOUT$");
  SetStdHandle(STD_INPUT_HANDLE, in);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, out);
  // Text still buffered goes to the old target before descriptors 1 and 2 are switched.
  std::fflush(stdout);
  std::fflush(stderr);
  // The C runtime works with descriptors rather than handles, so each handle is wrapped in one and
  // then copied over 0, 1 and 2.
  const int input = _open_osfhandle(reinterpret_cast<intptr_t>(in), _O_RDONLY);
  const int output = _open_osfhandle(reinterpret_cast<intptr_t>(out), 0);
  _dup2(input, 0);
  _dup2(output, 1);
  _dup2(output, 2);
}

}  // namespace qob::testing
