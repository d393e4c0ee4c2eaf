#include "platform/private_data.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qob::platform {
namespace {

Error FileError(const std::string& path, int number) {
  return Error(path + ": " + std::strerror(number));
}

#ifdef _WIN32

// The user's profile directory is the user's own: no mode to set.
Error WriteThroughStream(const std::string& path, std::string_view text, std::ios::openmode mode) {
  std::ofstream file(path, std::ios::binary | mode);
  file << text;
  return file ? Error() : Error(path + ": cannot write");
}

#else

// Writes all of `text` to `fd`, then closes it.
Error WriteAndClose(int fd, const std::string& path, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int number = errno;
      close(fd);
      return FileError(path, number);
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  if (close(fd) != 0) return FileError(path, errno);
  return {};
}

#endif

}  // namespace

std::optional<std::string> HomeDirectory() {
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

Result<std::optional<std::string>> ReadOwnerOnlyFile(const std::string& path) {
#ifdef _WIN32
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::optional<std::string>();
  std::ostringstream text;
  text << file.rdbuf();
  return std::optional<std::string>(std::move(text).str());
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return FileError(path, errno);
  }
  // Checked on the file that was opened, not on whatever the name points to later.
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int number = errno;
    close(fd);
    return FileError(path, number);
  }
  if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    close(fd);
    return Error(path + " is readable by group or others");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int number = count < 0 ? errno : 0;
      explicit_bzero(buffer, sizeof buffer);
      close(fd);
      if (number != 0) {
        Wipe(text);
        return FileError(path, number);
      }
      return std::optional<std::string>(std::move(text));
    }
    text.append(buffer, static_cast<size_t>(count));
  }
#endif
}

Error AppendToOwnerOnlyFile(const std::string& path, std::string_view text) {
#ifdef _WIN32
  return WriteThroughStream(path, text, std::ios::app);
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return FileError(path, errno);
  return WriteAndClose(fd, path, text);
#endif
}

Error RewriteOwnerOnlyFile(const std::string& path, std::string_view text) {
#ifdef _WIN32
  return WriteThroughStream(path, text, std::ios::trunc);
#else
  // Written aside and renamed over the old file, so that a crash halfway loses nothing.
  const std::string aside = path + ".new";
  const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return FileError(aside, errno);
  // A file left there earlier keeps its own mode through O_CREAT.
  if (fchmod(fd, 0600) != 0) {
    const int number = errno;
    close(fd);
    return FileError(aside, number);
  }
  if (Error err = WriteAndClose(fd, aside, text)) return err;
  if (rename(aside.c_str(), path.c_str()) != 0) return FileError(path, errno);
  return {};
#endif
}

std::optional<std::string> TakeFromEnvironment(const char* name) {
  char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string taken(value);
#ifdef _WIN32
  _putenv_s(name, "");
#else
  // The inherited value lives in the memory /proc/<pid>/environ shows.
  explicit_bzero(value, std::strlen(value));
  unsetenv(name);
#endif
  return taken;
}

void Wipe(std::string& secret) {
#ifdef _WIN32
  SecureZeroMemory(secret.data(), secret.size());
#else
  explicit_bzero(secret.data(), secret.size());
#endif
  secret.clear();
}

}  // namespace qob::platform
