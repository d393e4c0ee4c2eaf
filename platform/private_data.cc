#include "platform/private_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>
// The security API needs the base declarations first.
#include <aclapi.h>

#include "platform/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qob::platform {
namespace {

#ifdef _WIN32

// Closes a file's handle however the function that opened it ends.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Who may read a secret besides its user: the system itself and the machine's
// administrators, who can read any file anyway. Any other grant of reading makes the file
// no longer the user's alone. A DACL that is missing altogether grants everything.
Error CheckOwnerOnly(HANDLE file, const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) return win32::SystemError(path, got);
  const std::unique_ptr<void, decltype(&LocalFree)> release(descriptor, &LocalFree);
  Result<std::shared_ptr<unsigned char[]>> user = win32::CurrentUser();
  if (!user.ok()) return user.error();

  const Error readable(ErrorCode::kPermissionDenied, path + " is readable by other users");
  if (dacl == nullptr) return readable;
  constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return win32::SystemError(path);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if ((allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for what it holds
    if ((allowed->Mask & kReading) == 0) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (EqualSid(sid, user->get()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
        IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
      continue;
    }
    return readable;
  }
  return {};
}

// Writes `text` to a file opened with `disposition`; a file that this makes is the user's
// alone.
Error WriteOwnerOnly(const std::string& path, std::string_view text, DWORD access,
                     DWORD disposition) {
  Result<std::wstring> name = win32::Widen(path);
  if (!name.ok()) return Error(path + ": " + name.error().message());
  Result<win32::OwnerOnly> owner = win32::OwnerOnly::ForCurrentUser();
  if (!owner.ok()) return owner.error();
  const FileHandle file(CreateFileW(name->c_str(), access, 0, owner->attributes(), disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return win32::SystemError(path);
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 30));
    if (!WriteFile(file.get(), text.data(), chunk, &written, nullptr)) {
      return win32::SystemError(path);
    }
    text.remove_prefix(written);
  }
  return {};
}

#else

Error FileError(const std::string& path, int number) {
  return Error(path + ": " + std::strerror(number));
}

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
  // The narrow environment is in the local code page; names are UTF-8 here.
  const wchar_t* home = _wgetenv(L"USERPROFILE");
  if (home == nullptr || *home == L'\0') return std::nullopt;
  return win32::Narrow(home);
#else
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
#endif
}

std::string ExpandHome(std::string_view path) {
  if (path != "~" && !path.starts_with("~/")) return std::string(path);
  const std::optional<std::string> home = HomeDirectory();
  if (!home) return std::string(path);
  return *home + std::string(path.substr(1));
}

std::optional<std::string> UserFile(const char* variable, std::string_view name) {
  if (const char* chosen = std::getenv(variable)) {
    if (*chosen == '\0') return std::nullopt;
    return std::string(chosen);
  }
  const std::optional<std::string> home = HomeDirectory();
  if (!home) return std::nullopt;
  return *home + "/" + std::string(name);
}

Result<std::optional<std::string>> ReadOwnerOnlyFile(const std::string& path) {
#ifdef _WIN32
  Result<std::wstring> name = win32::Widen(path);
  if (!name.ok()) return Error(path + ": " + name.error().message());
  const FileHandle file(CreateFileW(name->c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>();
    }
    return win32::SystemError(path, code);
  }
  // Checked on the file that was opened, not on whatever the name points to later.
  if (Error err = CheckOwnerOnly(file.get(), path)) return err;
  std::string text;
  char buffer[4096];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
      const Error err = win32::SystemError(path);
      SecureZeroMemory(buffer, sizeof buffer);
      Wipe(text);
      return err;
    }
    if (count == 0) break;
    text.append(buffer, count);
  }
  SecureZeroMemory(buffer, sizeof buffer);
  return std::optional<std::string>(std::move(text));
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
  // Appending only: FILE_APPEND_DATA without FILE_WRITE_DATA writes at the end.
  return WriteOwnerOnly(path, text, FILE_APPEND_DATA, OPEN_ALWAYS);
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return FileError(path, errno);
  return WriteAndClose(fd, path, text);
#endif
}

Error RewriteOwnerOnlyFile(const std::string& path, std::string_view text) {
#ifdef _WIN32
  // Written aside and moved over the old file, so that a crash halfway loses nothing.
  // A file left there earlier goes first: only a file made anew gets the owner-only list.
  const std::string aside = path + ".new";
  Result<std::wstring> from = win32::Widen(aside);
  Result<std::wstring> to = win32::Widen(path);
  if (!from.ok() || !to.ok()) return Error(path + ": not a UTF-8 file name");
  DeleteFileW(from->c_str());
  if (Error err = WriteOwnerOnly(aside, text, GENERIC_WRITE, CREATE_NEW)) return err;
  if (!MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return win32::SystemError(path);
  }
  return {};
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
#ifdef _WIN32
  // Wide, for the same reason as the home directory.
  const std::wstring wideName(name, name + std::strlen(name));
  wchar_t* value = _wgetenv(wideName.c_str());
  if (value == nullptr) return std::nullopt;
  std::string taken = win32::Narrow(value);
  SecureZeroMemory(value, std::wcslen(value) * sizeof(wchar_t));
  _wputenv_s(wideName.c_str(), L"");  // an empty value removes it, from the system's copy too
#else
  char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string taken(value);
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
