#include "odbc/statement_kind.h"

#include <array>
#include <cctype>
#include <string>

namespace qob::odbc {
namespace {

// Skips whitespace, "--" and "/* */" comments and "(" from `at`.
size_t SkipToWord(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '(') {
      ++at;
    } else if (text.substr(at).starts_with("--")) {
      const size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text.substr(at).starts_with("/*")) {
      const size_t end = text.find("*/", at + 2);
      at = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  return at;
}

}  // namespace

bool ReturnsRows(std::string_view statement) {
  static constexpr std::array<std::string_view, 8> kRowWords = {
      "SELECT", "WITH", "VALUES", "PRAGMA", "EXPLAIN", "SHOW", "DESCRIBE", "DESC"};
  const size_t start = SkipToWord(statement, 0);
  size_t end = start;
  while (end < statement.size() && std::isalpha(static_cast<unsigned char>(statement[end]))) ++end;
  std::string word;
  for (size_t i = start; i < end; ++i) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(statement[i])));
  }
  for (std::string_view rowWord : kRowWords) {
    if (word == rowWord) return true;
  }
  return false;
}

}  // namespace qob::odbc
