#pragma once
// The words of the short statements the server answers itself, before SQLite sees
// anything: runs of characters between white space, where a quoted name (`name` or
// "name", the quote doubled inside) is one word without its quotes. Trailing white space
// and semicolons end nothing and are dropped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qob::server {

struct StatementWord {
  std::string text;
  bool quoted = false;  // a quoted name is never a keyword
};

// Nothing when a quote is left open or a quoted name runs into other characters: such a
// statement is none of the server's own.
std::optional<std::vector<StatementWord>> SplitStatementWords(std::string_view statement);

// Whether `words[index]` is the keyword `keyword`, in any case.
bool IsKeyword(const std::vector<StatementWord>& words, size_t index, std::string_view keyword);

}  // namespace qob::server
