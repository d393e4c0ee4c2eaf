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
      at = close == std::string_view::npos ? text.size() : close + 1;
    } else if (text.substr(at, 2) == "--") {
      const size_t lineEnd = text.find('\n', at);
      at = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    } else if (text.substr(at, 2) == "/*") {
      const size_t close = text.find("*/", at + 2);
      at = close == std::string_view::npos ? text.size() : close + 2;
    } else if (c == ';') {
      statements.emplace_back(text.substr(start, at + 1 - start));
      start = ++at;
    } else {
      ++at;
    }
  }
  if (start < text.size()) statements.emplace_back(text.substr(start));
  return statements;
}

}  // namespace qob::shell
