#pragma once
// File names as the user types them: UTF-8 text, with drive letters and backslashes on
// Windows ("C:\data\run.sql") as well as slashes.

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace qob::platform {

// `name` as the file system takes it: on Windows the UTF-8 text in the system's UTF-16,
// which the C runtime's narrow names (the local code page) cannot carry; elsewhere the
// bytes as they are. Fails on Windows for text that is not UTF-8.
Result<std::filesystem::path> FileSystemPath(std::string_view name);

}  // namespace qob::platform
