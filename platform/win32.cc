/*
 * Converts text between UTF-8 and UTF-16, turns system error codes into Errors, and builds the
 * access list that keeps a file to the running user. Both converters call the system twice, first
 * to measure and then to fill a string of that size. Widen, CurrentUser and ForCurrentUser report
 * failures through SystemError, which itself uses Narrow on the system's message. CurrentUser
 * supplies the SID for the list's single entry.
 */
#include "platform/win32.h"

namespace qob::platform::win32 {

Result<std::wstring> Widen(std::string_view utf8) {
  // The system call fails on a length of 0, so without this line empty text would be reported as
  // not UTF-8.
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (wide == 0) return SystemError("not UTF-8");
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, text.data(), wide);
  return text;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = static_cast<int>(utf16.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), bytes, nullptr, nullptr);
  return text;
}

Error SystemError(std::string_view context, DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to the pointer. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message =
      length > 0 ? Narrow(std::wstring_view(text, length)) : "system error " + std::to_string(code);
  // Narrow has copied the text by now. After a failed lookup `text` is still null, which LocalFree
  // accepts.
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  if (!context.empty()) message = std::string(context) + ": " + message;
  ErrorCode kind = ErrorCode::kUnknown;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = ErrorCode::kNotFound;
  if (code == ERROR_ACCESS_DENIED) kind = ErrorCode::kPermissionDenied;
  return Error(kind, std::move(message));
}

Result<std::shared_ptr<unsigned char[]>> CurrentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return SystemError("the user's identity");
  }
  DWORD size = 0;
  // This call is expected to fail; it only reports the buffer size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto info = std::make_shared<unsigned char[]>(size);
  const bool got = GetTokenInformation(token, TokenUser, info.get(), size, &size) != 0;
  // Saved before CloseHandle, which may overwrite the last error.
  const DWORD code = GetLastError();
  CloseHandle(token);
  if (!got) return SystemError("the user's identity", code);
  // `sid` points into `info`, which dies with this function, so the SID is copied to a buffer of
  // its own.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid;
  const DWORD length = GetLengthSid(sid);
  auto copy = std::make_shared<unsigned char[]>(length);
  if (!CopySid(length, copy.get(), sid)) return SystemError("the user's identity");
  return copy;
}

Result<OwnerOnly> OwnerOnly::ForCurrentUser() {
  Result<std::shared_ptr<unsigned char[]>> user = CurrentUser();
  if (!user.ok()) return user.error();
  const PSID sid = user->get();
  // ACCESS_ALLOWED_ACE already includes the first DWORD of the SID, which is subtracted so as not
  // to count twice: a 28-byte SID needs 8 + 12 - 4 + 28 = 44 bytes.
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  OwnerOnly owner;
  // The attributes point to the descriptor and the descriptor to the list. Both live on the heap,
  // so these pointers stay valid when the OwnerOnly is moved or copied.
  owner.acl_ = std::make_shared<unsigned char[]>(size);
  owner.descriptor_ = std::make_shared<SECURITY_DESCRIPTOR>();
  SECURITY_DESCRIPTOR* descriptor = owner.descriptor_.get();
  // The order matters: the list and the descriptor must each be initialized before they are
  // filled. The chain stops at the first failure, so SystemError reads that call's error.
  if (!InitializeAcl(owner.acl(), size, ACL_REVISION) ||
      !AddAccessAllowedAce(owner.acl(), ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, owner.acl(), FALSE) ||
      !SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return SystemError("an owner-only access list");
  }
  owner.attributes_ = {sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  return owner;
}

}  // namespace qob::platform::win32
