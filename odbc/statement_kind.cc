/*
 * Classifies a statement by its leading keywords without parsing the rest. ReturnsRows and
 * ObjectOf both read through NextWord, which moves a caller-held position past blanks, comments,
 * opening parentheses and one word, so successive calls walk along the text. Nothing is kept
 * between statements, and an unfamiliar opening gives false or kNone.
 */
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

// The word (letters only) at or after `at`, upper-cased; `at` moves past it.
std::string NextWord(std::string_view text, size_t& at) {
  at = SkipToWord(text, at);
  std::string word;
  // A digit, quote or semicolon here gives an empty word and leaves `at` on that character; an
  // empty word matches no keyword.
  while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++])));
  }
  return word;
}

}  // namespace

bool ReturnsRows(std::string_view statement) {
  static constexpr std::array<std::string_view, 8> kRowWords = {
      "SELECT", "WITH", "VALUES", "PRAGMA", "EXPLAIN", "SHOW", "DESCRIBE", "DESC"};
  size_t at = 0;
  const std::string word = NextWord(statement, at);
  for (std::string_view rowWord : kRowWords) {
    if (word == rowWord) return true;
  }
  return false;
}

SchemaObject ObjectOf(std::string_view statement) {
  size_t at = 0;
  const std::string verb = NextWord(statement, at);
  if (verb != "CREATE" && verb != "DROP" && verb != "ALTER") return SchemaObject::kNone;
  std::string what = NextWord(statement, at);
  // Qualifiers may stand before the object: "CREATE UNIQUE INDEX i" passes over UNIQUE and gives
  // kIndex.
  while (what == "TEMP" || what == "TEMPORARY" || what == "UNIQUE" || what == "VIRTUAL") {
    what = NextWord(statement, at);
  }
  if (what == "INDEX") return SchemaObject::kIndex;
  if (what != "TABLE" && what != "VIEW") return SchemaObject::kNone;
  if (verb != "ALTER") return SchemaObject::kTable;
  // ALTER TABLE name ADD [COLUMN] ..., DROP [COLUMN] ..., RENAME COLUMN ... or RENAME TO.
  // The name may be quoted; what follows it is the first word after it.
  at = SkipToWord(statement, at);
  if (at < statement.size() && !std::isalpha(static_cast<unsigned char>(statement[at]))) {
    const char quote = statement[at] == '[' ? ']' : statement[at];
    const size_t close = statement.find(quote, at + 1);
    at = close == std::string_view::npos ? statement.size() : close + 1;
  } else {
    // A bare name is passed over whole, since NextWord takes letters only: for "t1 ADD c" it would
    // return "T" and stop at the digit, never reaching ADD.
    while (at < statement.size() && (std::isalnum(static_cast<unsigned char>(statement[at])) ||
                                     statement[at] == '_' || statement[at] == '.')) {
      ++at;
    }
  }
  const std::string action = NextWord(statement, at);
  if (action == "ADD" || action == "DROP") return SchemaObject::kColumn;
  if (action == "RENAME") {
    // "RENAME TO u" concerns the table, while "RENAME COLUMN a TO b" concerns a column.
    return NextWord(statement, at) == "TO" ? SchemaObject::kTable : SchemaObject::kColumn;
  }
  return SchemaObject::kTable;
}

}  // namespace qob::odbc
