/*
 * Scans SQL text left to right, jumping over quoted texts and comments as a whole, so that only
 * semicolons in plain code count. SplitStatements cuts after each such semicolon, and EndOf runs
 * the same scan but reports the state it ends in. The two must agree on quotes and comments: a
 * rule changed in one loop has to change in the other.
 */
#include "shell/statement_splitter.h"

namespace qob::shell {

std::vector<std::string> SplitStatements(std::string_view text) {
  std::vector<std::string> statements;
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\'' || c == '"' || c == '`') {
      // A doubled quote reads as the closing one followed by a new opening one.
      const size_t close = text.find(c, at + 1);
      // An unclosed quote or block comment swallows the rest of the text, which then comes out as
      // one last piece.
      at = close == std::string_view::npos ? text.size() : close + 1;
    } else if (text.substr(at, 2) == "--") {
      const size_t lineEnd = text.find('\n', at);
      at = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    } else if (text.substr(at, 2) == "/*") {
      const size_t close = text.find("*/", at + 2);
      at = close == std::string_view::npos ? text.size() : close + 2;
    } else if (c == ';') {
      // For "a;b" the semicolon is at 1: substr(0, 2) gives "a;", start becomes 2, and "b" is left
      // for the end.
      statements.emplace_back(text.substr(start, at + 1 - start));
      start = ++at;
    } else {
      ++at;
    }
  }
  // The remainder may be only blanks or a comment: "a; " gives "a;" and " ".
  if (start < text.size()) statements.emplace_back(text.substr(start));
  return statements;
}

}  // namespace qob::shell

namespace qob::shell {

TextEnd EndOf(std::string_view text) {
  TextEnd end;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\'' || c == '"' || c == '`') {
      end.empty = false;
      // A quoted text counts as code even when nothing is inside it, so it undoes an earlier
      // semicolon.
      end.terminated = false;
      const size_t close = text.find(c, at + 1);
      if (close == std::string_view::npos) {
        end.place = c == '`' ? TextEnd::Place::kBackquoted : TextEnd::Place::kQuoted;
        return end;
      }
      at = close + 1;
    } else if (text.substr(at, 2) == "--") {
      const size_t lineEnd = text.find('\n', at);
      if (lineEnd == std::string_view::npos) {
        end.place = TextEnd::Place::kLineComment;
        return end;
      }
      at = lineEnd + 1;
    } else if (text.substr(at, 2) == "/*") {
      const size_t close = text.find("*/", at + 2);
      if (close == std::string_view::npos) {
        end.place = TextEnd::Place::kBlockComment;
        return end;
      }
      at = close + 2;
    } else {
      // Blanks and comments leave both flags alone: "x; -- done" is still terminated, but "x; y"
      // is not, since y resets the flag.
      if (!isBlank(c)) {
        end.empty = false;
        end.terminated = c == ';';
      }
      ++at;
    }
  }
  return end;
}

}  // namespace qob::shell
