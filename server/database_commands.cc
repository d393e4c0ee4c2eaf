#include "server/database_commands.h"

#include <vector>

#include "server/ascii.h"

namespace qob::server {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The words of `text`, ignoring trailing semicolons.
std::vector<std::string_view> Words(std::string_view text) {
  while (!text.empty() && (IsSpace(text.back()) || text.back() == ';')) text.remove_suffix(1);
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string Unquoted(std::string_view name) {
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`')
    name = name.substr(1, name.size() - 2);
  return std::string(name);
}

}  // namespace

std::optional<DatabaseCommand> ParseDatabaseCommand(std::string_view statement) {
  std::vector<std::string_view> words = Words(statement);
  auto is = [&](size_t i, std::string_view keyword) {
    return i < words.size() && EqualsIgnoringCase(words[i], keyword);
  };

  if (words.size() == 2 && is(0, "USE"))
    return DatabaseCommand{DatabaseCommand::Kind::kUse, Unquoted(words[1])};
  if (is(0, "CREATE") && is(1, "DATABASE")) {
    if (words.size() == 3)
      return DatabaseCommand{DatabaseCommand::Kind::kCreate, Unquoted(words[2])};
    if (words.size() == 6 && is(2, "IF") && is(3, "NOT") && is(4, "EXISTS"))
      return DatabaseCommand{DatabaseCommand::Kind::kCreate, Unquoted(words[5]), true};
  }
  return std::nullopt;
}

}  // namespace qob::server
