#pragma once
// What the Windows units of platform/ share: text between UTF-8 and the system's UTF-16,
// the system's errors as Errors, and files that only their owner may open. Windows only.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qob::platform::win32 {

// UTF-8 to UTF-16; fails on bytes that are not UTF-8.
Result<std::wstring> Widen(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The system's text for `code` after "<context>: " (nothing before it for an empty
// context), without the full stop and line end the system puts at the end.
Error SystemError(std::string_view context, DWORD code = GetLastError());

// A security descriptor that grants the user running this program, and no one else, full
// access to a file, and lets nothing be inherited from the directory.
class OwnerOnly {
 public:
  static Result<OwnerOnly> ForCurrentUser();
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PACL acl() const { return reinterpret_cast<PACL>(acl_.get()); }

 private:
  OwnerOnly() = default;
  std::shared_ptr<unsigned char[]> acl_;
  std::shared_ptr<SECURITY_DESCRIPTOR> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

// The user running this program, as a security identifier in a buffer of its own.
Result<std::shared_ptr<unsigned char[]>> CurrentUser();

}  // namespace qob::platform::win32
