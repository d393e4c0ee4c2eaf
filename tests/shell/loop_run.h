#pragma once
// Running the command loop on a scripted database, and patterns of the lines it writes.

#include <sstream>
#include <string>
#include <string_view>

#include "shell/loop.h"
#include "tests/support/fake_driver.h"
#include "tests/support/matchers.h"

namespace qob::testing {

struct LoopRun {
  std::string out;
  int64_t cmdNumber;
};

inline LoopRun RunLoop(FakeDatabase& database, const std::string& input,
                       const shell::Screen& screen = {}) {
  sql::DB db = database.Open();
  std::istringstream in(input);
  std::ostringstream out;
  const int64_t cmdNumber = shell::RunCommandLoop(db, in, out, "<banner>", screen);
  return {out.str(), cmdNumber};
}

// Full time texts: a fraction never ends in 0; the local one carries the monotonic reading.
inline const std::string kFraction = R"((\.[0-9]{0,8}[1-9])?)";
inline const std::string kLocalTime = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}" +
                                      kFraction + R"( [+-][0-9]{4} [^ ]+ m=\+[0-9]+\.[0-9]{9})";
inline const std::string kUTCTime =
    "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}" + kFraction + R"( \+0000 UTC)";

// `text` as a pattern that matches exactly it.
inline std::string Literal(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Patterns of the two error lines (the line feeds in them are real ones).
inline std::string QueryErrorLine(std::string_view message) {
  return "\\[" + kLocalTime + "\\] \\[ERROR\\] \\[" + Literal(message) + "\\]\n";
}
inline std::string StatementErrorLine(std::string_view message) {
  return "\n\\[" + kUTCTime + "\\] \\[ERROR\\]\n\\[" + Literal(message) + "\\]\n\n";
}

}  // namespace qob::testing
