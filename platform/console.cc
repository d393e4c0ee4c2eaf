#include "platform/console.h"

// The only unit that speaks to the operating system directly: everything else in the
// program is portable.
#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#endif

namespace qob::platform {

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

#ifdef _WIN32

Error LastError() {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, GetLastError(), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "console error";
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return Error(std::move(message));
}

// Puts the console's input mode back when the read ends, however it ends.
class EchoOff {
 public:
  EchoOff(HANDLE console, DWORD saved) : console_(console), saved_(saved) {}
  ~EchoOff() { SetConsoleMode(console_, saved_); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE console_;
  DWORD saved_;
};

}  // namespace

Result<std::string> ReadPassword() {
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(console, &saved)) return LastError();
  const DWORD quiet =
      (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT;
  if (!SetConsoleMode(console, quiet)) return LastError();
  EchoOff restore(console, saved);

  std::string line;
  for (;;) {
    char byte = 0;
    DWORD count = 0;
    if (!ReadFile(console, &byte, 1, &count, nullptr)) return LastError();
    if (count == 0 || TakeByte(line, byte)) return line;
  }
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void KeepMemoryPrivate() {}

#else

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

#endif

}  // namespace qob::platform
