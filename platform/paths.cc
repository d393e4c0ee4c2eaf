/*
 * Makes a filesystem path from UTF-8 text, widening it on Windows and copying the bytes elsewhere.
 */
#include "platform/paths.h"

#include <string>

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace qob::platform {

Result<std::filesystem::path> FileSystemPath(std::string_view name) {
#ifdef _WIN32
  Result<std::wstring> wide = win32::Widen(name);
  // The converter's own error is dropped for this one.
  if (!wide.ok()) return Error(ErrorCode::kInvalidArgument, "not a UTF-8 file name");
  return std::filesystem::path(std::move(wide).value());
#else
  return std::filesystem::path(std::string(name));
#endif
}

}  // namespace qob::platform
