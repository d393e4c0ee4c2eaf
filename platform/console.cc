#include "platform/console.h"

// The only unit that speaks to the operating system directly: everything else in the
// program is portable.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/win32.h"
#else
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <iterator>
#endif

namespace qob::platform {

#ifdef _WIN32

namespace {

// Messages in this program start in lower case, wherever they come from.
Error LowerFirst(const Error& err) {
  std::string message = err.message();
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] += 'a' - 'A';
  return Error(err.code(), std::move(message));
}

// The console while a password is typed, for the handler below.
HANDLE passwordConsole = nullptr;
DWORD savedMode = 0;

// Ctrl-C, Ctrl-Break or a closing window while the password is typed ends the program as
// before (the next handler, by default the system's, does that); the console outlives the
// program, so its mode is put back first.
BOOL WINAPI RestoreModeFirst(DWORD /*event*/) {
  SetConsoleMode(passwordConsole, savedMode);
  return FALSE;
}

// Puts the console's input mode back when the read ends, however it ends.
class EchoOff {
 public:
  EchoOff(HANDLE console, DWORD saved) {
    passwordConsole = console;
    savedMode = saved;
    SetConsoleCtrlHandler(RestoreModeFirst, TRUE);
  }
  ~EchoOff() {
    SetConsoleMode(passwordConsole, savedMode);
    SetConsoleCtrlHandler(RestoreModeFirst, FALSE);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

// Reads the console's line into `typed` (without its end). Characters, not bytes: the
// console gives UTF-16 whatever its code page.
Error ReadConsoleLine(HANDLE console, std::wstring& typed) {
  wchar_t chunk[256];
  for (;;) {
    DWORD count = 0;
    if (!ReadConsoleW(console, chunk, std::size(chunk), &count, nullptr)) {
      SecureZeroMemory(chunk, sizeof chunk);
      return LowerFirst(win32::SystemError(""));
    }
    // Nothing at all: the read was cut short (Ctrl-C) or the input ended.
    bool ended = count == 0;
    for (DWORD i = 0; i < count && !ended; ++i) {
      ended = chunk[i] == L'\r' || chunk[i] == L'\n';
      if (!ended) typed += chunk[i];
    }
    SecureZeroMemory(chunk, sizeof chunk);
    if (ended) return {};
  }
}

}  // namespace

Result<std::string> ReadPassword() {
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(console, &saved)) return LowerFirst(win32::SystemError(""));
  const EchoOff restore(console, saved);
  // Line editing and Ctrl-C keep working while the password is typed.
  const DWORD quiet =
      (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT;
  if (!SetConsoleMode(console, quiet)) return LowerFirst(win32::SystemError(""));

  // Reserved up front: a growing string would leave copies of the password behind in
  // freed memory.
  std::wstring typed;
  typed.reserve(1024);
  const Error err = ReadConsoleLine(console, typed);
  std::string line;
  if (!err) line = win32::Narrow(typed);
  SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
  if (err) return err;
  return line;
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void KeepMemoryPrivate() {}

namespace {

UINT savedInputCodePage = 0;
UINT savedOutputCodePage = 0;

void RestoreCodePages() {
  if (savedInputCodePage != 0) SetConsoleCP(savedInputCodePage);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

}  // namespace

void UseUtf8Console() {
  // Bytes in and out as they are: the C runtime would otherwise write "\r\n" for every
  // "\n" and stop reading at a Ctrl-Z.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The console is shared with the shell that started the program: its code pages are put
  // back at the end.
  savedInputCodePage = GetConsoleCP();
  savedOutputCodePage = GetConsoleOutputCP();
  if (savedInputCodePage == 0 && savedOutputCodePage == 0) return;  // no console
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  std::atexit(RestoreCodePages);
}

// The console shows nothing for Ctrl-C.
void EndEchoedInterrupt() {}

#else

namespace {

// Adds one byte read from the console to the line; true once the line is complete.
bool TakeByte(std::string& line, char byte) {
  if (byte == '\n') {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  line += byte;
  return false;
}

Error ErrnoError(int number) {
  std::string message = std::strerror(number);
  // Messages in this program start in lower case, wherever they come from.
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] += 'a' - 'A';
  return Error(std::move(message));
}

// The signals that end a program at the console. One that arrives while the password is
// typed must not leave the terminal without echo, so the mode is put back first.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
termios savedMode;
struct sigaction previousActions[std::size(kEndingSignals)];

void RestoreModeThenResignal(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  // Delivered once this handler returns, to whatever handled the signal before.
  raise(signal);
}

// Puts the terminal's previous mode back when the read ends, however it ends.
class EchoOff {
 public:
  explicit EchoOff(const termios& saved) {
    savedMode = saved;
    struct sigaction restore = {};
    restore.sa_handler = RestoreModeThenResignal;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &restore, &previousActions[i]);
    }
  }
  ~EchoOff() {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace

Result<std::string> ReadPassword() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return ErrnoError(errno);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Line editing and Ctrl-C keep working while the password is typed.
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  EchoOff restore(saved);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return ErrnoError(errno);

  // One byte at a time: whatever was typed after the password line stays unread for the
  // statements that follow it. Reserved up front: a growing string would leave copies of
  // the password behind in freed memory.
  std::string line;
  line.reserve(1024);
  for (;;) {
    char byte = 0;
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno);
    }
    if (count == 0 || TakeByte(line, byte)) return line;
  }
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

void KeepMemoryPrivate() {
#ifdef __linux__
  (void)prctl(PR_SET_DUMPABLE, 0);  // best effort: the shell works the same without it
#endif
}

void UseUtf8Console() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0) {
    // Where C.UTF-8 does not exist, typing stays ASCII, as it was.
    (void)std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

void EndEchoedInterrupt() {
  termios mode{};
  if (!isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return;
#ifdef ECHOCTL
  constexpr tcflag_t kEchoed = ECHO | ECHOCTL | ISIG;
#else
  constexpr tcflag_t kEchoed = ECHO | ISIG;
#endif
  if ((mode.c_lflag & kEchoed) != kEchoed) return;
  (void)!write(STDOUT_FILENO, "\n", 1);
}

#endif

}  // namespace qob::platform
