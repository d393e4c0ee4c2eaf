/*
 * Splits a statement into words and matches them, by exact count and keyword position, against the
 * accepted forms, giving nullopt when none fits.
 */
#include "server/database_commands.h"

#include "server/statement_words.h"

namespace qob::server {

std::optional<DatabaseCommand> ParseDatabaseCommand(std::string_view statement) {
  const std::optional<std::vector<StatementWord>> split = SplitStatementWords(statement);
  if (!split) return std::nullopt;
  const std::vector<StatementWord>& words = *split;
  auto is = [&](size_t i, std::string_view keyword) { return IsKeyword(words, i, keyword); };

  if (words.size() == 2 && is(0, "USE"))
    return DatabaseCommand{DatabaseCommand::Kind::kUse, words[1].text};
  if (is(0, "CREATE") && is(1, "DATABASE")) {
    if (words.size() == 3) return DatabaseCommand{DatabaseCommand::Kind::kCreate, words[2].text};
    // CREATE DATABASE IF NOT EXISTS shop is six words with the name at index 5; one word more or
    // less falls through to nullopt.
    if (words.size() == 6 && is(2, "IF") && is(3, "NOT") && is(4, "EXISTS"))
      return DatabaseCommand{DatabaseCommand::Kind::kCreate, words[5].text, true};
  }
  return std::nullopt;
}

}  // namespace qob::server
