#pragma once
// What a client's SQL may do to the server beyond its own databases. Clients are trusted
// with their data, not with the server's process or file system: nothing they run may
// reach another file, change settings that every session shares, or hold a database's
// lock from other sessions.

#include <optional>
#include <string>

namespace qob::server {

// Why SQLite's authorizer should deny `action` with its arguments `first` and `second`
// (either may be null), or nothing when it is allowed.
std::optional<std::string> WhyRefused(int action, const char* first, const char* second);

}  // namespace qob::server
