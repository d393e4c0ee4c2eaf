#include "server/authorizer.h"

#include <sqlite3.h>

#include <string_view>

#include "server/ascii.h"

namespace qob::server {
namespace {

struct GuardedPragma {
  std::string_view name;
  std::string_view onlyValue;  // the one value it may be set to; empty: none
  std::string_view why;
};

// Reading any of these is harmless; setting them is not.
constexpr GuardedPragma kGuardedPragmas[] = {
    {"hard_heap_limit", "", "it limits the memory of every session of the server"},
    {"soft_heap_limit", "", "it limits the memory of every session of the server"},
    {"temp_store_directory", "", "it moves the temporary files of every session of the server"},
    {"data_store_directory", "", "it moves the files of every session of the server"},
    {"locking_mode", "normal", "an exclusive lock would shut out every other session"},
    {"journal_mode", "wal", "other journals make readers and writers block each other"},
};

std::optional<std::string> WhyPragmaRefused(std::string_view name, const char* value) {
  if (value == nullptr) return std::nullopt;
  for (const GuardedPragma& guarded : kGuardedPragmas) {
    if (!EqualsIgnoringCase(name, guarded.name)) continue;
    if (!guarded.onlyValue.empty() && EqualsIgnoringCase(value, guarded.onlyValue))
      return std::nullopt;
    std::string refusal = "PRAGMA " + std::string(guarded.name) + " cannot be set";
    if (!guarded.onlyValue.empty()) refusal += " but to " + std::string(guarded.onlyValue);
    return refusal + ": " + std::string(guarded.why);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WhyRefused(int action, const char* first, const char* second) {
  switch (action) {
    case SQLITE_ATTACH:
      // An empty name attaches a private temporary database, which is how VACUUM
      // rebuilds one; any other name is a path of the server's file system.
      if (first != nullptr && *first == '\0') return std::nullopt;
      return "ATTACH and VACUUM INTO are not allowed: they reach files outside the server's "
             "databases (switch databases with USE)";
    case SQLITE_PRAGMA:
      return WhyPragmaRefused(first != nullptr ? first : "", second);
    default:
      return std::nullopt;
  }
}

}  // namespace qob::server
