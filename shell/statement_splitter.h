#pragma once
// Cutting a block of SQL text into its statements, and telling where a text ends.

#include <string>
#include <string_view>
#include <vector>

namespace qob::shell {

// The statements of `text`, each ending with its semicolon; the text after the last
// semicolon is one more. A semicolon inside a quoted text ('...', "...", `...`, a quote
// doubled inside them being part of the text) or a comment (-- to the end of the line,
// /* ... */) ends nothing. Statements are given as written: trimming is the caller's.
std::vector<std::string> SplitStatements(std::string_view text);

// How `text` ends, read by the same rules.
struct TextEnd {
  // Where a character added at the end would be: '...' and "..." are quoted, `...`
  // backquoted, -- starts a line comment, /* a block comment.
  enum class Place { kCode, kQuoted, kBackquoted, kLineComment, kBlockComment };
  Place place = Place::kCode;
  bool empty = true;        // nothing but blanks and comments
  bool terminated = false;  // the last thing outside comments is a semicolon
};
TextEnd EndOf(std::string_view text);

}  // namespace qob::shell
