/*
 * Splits a statement in one left-to-right pass after trimming its end, and notes for each word
 * whether it was quoted. IsKeyword reads that flag, so a quoted "use" stays a name while a bare
 * USE can match. A statement without words gives an empty list, which is not the same as the
 * nothing given for bad quoting.
 */
#include "server/statement_words.h"

#include "server/ascii.h"

namespace qob::server {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::vector<StatementWord>> SplitStatementWords(std::string_view statement) {
  while (!statement.empty() && (IsSpace(statement.back()) || statement.back() == ';'))
    statement.remove_suffix(1);
  std::vector<StatementWord> words;
  size_t i = 0;
  while (i < statement.size()) {
    if (IsSpace(statement[i])) {
      ++i;
      continue;
    }
    const char quote = statement[i];
    // A quote counts only at the start of a word: a"b c" is the two bare words a"b and c".
    if (quote != '`' && quote != '"') {
      const size_t start = i;
      while (i < statement.size() && !IsSpace(statement[i])) ++i;
      words.push_back({std::string(statement.substr(start, i - start))});
      continue;
    }
    StatementWord word{{}, true};
    for (++i;; ++i) {
      if (i == statement.size()) return std::nullopt;
      if (statement[i] != quote) {
        word.text += statement[i];
      } else if (i + 1 < statement.size() && statement[i + 1] == quote) {
        // `a``b` reads as a`b: one quote is kept, and this step plus the loop's own pass both.
        word.text += quote;
        ++i;
      } else {
        break;
      }
    }
    ++i;
    if (i < statement.size() && !IsSpace(statement[i])) return std::nullopt;
    words.push_back(std::move(word));
  }
  return words;
}

bool IsKeyword(const std::vector<StatementWord>& words, size_t index, std::string_view keyword) {
  return index < words.size() && !words[index].quoted &&
         EqualsIgnoringCase(words[index].text, keyword);
}

}  // namespace qob::server
