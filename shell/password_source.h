#pragma once
// Passwords the user keeps outside the console, so that a script can log in: the
// environment variable QOB_PASSWORD, then the password file ~/.qobpass.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace qob::shell {

// The password for `settings` from QOB_PASSWORD (which is then removed from the
// environment), else from the first matching line of ~/.qobpass; nothing when neither
// has one. A password file that group or others can read is not used: a one-line warning
// on `warnings` says so.
std::optional<std::string> StoredPassword(const Settings& settings, std::ostream& warnings);

// The password of the first line of `fileText` that fits `settings`. A line is
// "host:port:user:password"; each of the first three fields is "*" or the exact value
// ("localhost" and "127.0.0.1" also fit the default host 0.0.0.0). A
// backslash makes the next character plain ("\:" a colon, "\\" a backslash, "\*" a star
// that is no wildcard). Empty lines and lines starting with "#" say nothing.
std::optional<std::string> MatchPasswordLine(std::string_view fileText, const Settings& settings);

}  // namespace qob::shell
