#pragma once
// The statements about databases themselves, which SQLite does not know: each database
// is a file of its own, chosen by the server.
//   USE name
//   CREATE DATABASE [IF NOT EXISTS] name
// Keywords in any case; the name may be quoted (`name`, "name"); a trailing semicolon is
// allowed.

#include <optional>
#include <string>
#include <string_view>

namespace qob::server {

struct DatabaseCommand {
  enum class Kind { kUse, kCreate };
  Kind kind;
  std::string name;  // not yet checked: the data directory decides what a valid name is
  bool ifNotExists = false;
};

// The command `statement` holds, or nothing for every other statement.
std::optional<DatabaseCommand> ParseDatabaseCommand(std::string_view statement);

}  // namespace qob::server
