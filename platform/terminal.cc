/*
 * Asks the operating system about standard output afresh on each call, and opens files for
 * appending. The size queries turn a failed call into 0, so redirected output needs no separate
 * check before them. Opening reports failure as an Error whose message starts with the path.
 */
#include "platform/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qob::platform {

#ifdef _WIN32

// The C runtime's _isatty is true for any character device, the NUL device too.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int StandardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Both edges lie inside the window: Left 0 and Right 79 make 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int StandardOutputRows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

#else

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int StandardOutputColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int StandardOutputRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

#endif

Result<std::unique_ptr<std::ostream>> OpenForAppending(const std::string& path) {
#ifndef _WIN32
  // The stream library cannot choose the mode of a file it creates.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Error(path + ": " + std::strerror(errno));
  // The descriptor served only to create the file with its mode; the stream below opens the file
  // again by name.
  close(fd);
#endif
  Result<std::filesystem::path> name = FileSystemPath(path);
  if (!name.ok()) return Error(path + ": " + name.error().message());
  // Binary mode keeps Windows from writing each "\n" as "\r\n".
  auto file = std::make_unique<std::ofstream>(*name, std::ios::binary | std::ios::app);
  if (!*file) return Error(path + ": " + std::strerror(errno));
  return std::unique_ptr<std::ostream>(std::move(file));
}

}  // namespace qob::platform
