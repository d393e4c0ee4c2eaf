#pragma once
// What belongs to the user alone: a password file read only while no one else can read
// it, a password in the environment, a history no one else can read.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qob::platform {

// The user's home directory, when the environment names one.
std::optional<std::string> HomeDirectory();

// `path` with a leading "~" or "~/" turned into the home directory; anything else (and
// "~" without a home) as it is.
std::string ExpandHome(std::string_view path);

// The user's own file: the one the environment variable `variable` names (set but empty:
// none), else `name` in the home directory.
std::optional<std::string> UserFile(const char* variable, std::string_view name);

// The contents of `path`; nothing when there is no such file. Fails when group or others
// may read it: a secret that others could read is no longer the user's alone.
Result<std::optional<std::string>> ReadOwnerOnlyFile(const std::string& path);

// Appends `text` to `path`, creating it readable and writable by the owner only.
Error AppendToOwnerOnlyFile(const std::string& path, std::string_view text);

// Replaces `path` with `text`, keeping it readable and writable by the owner only.
Error RewriteOwnerOnlyFile(const std::string& path, std::string_view text);

// The value of the environment variable `name`, which is then overwritten and removed,
// so that neither /proc nor a program started later sees it; nothing when it is not set.
std::optional<std::string> TakeFromEnvironment(const char* name);

// Overwrites the bytes of `secret` in a way the compiler keeps, then empties it.
void Wipe(std::string& secret);

}  // namespace qob::platform
