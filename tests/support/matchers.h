#pragma once
// Matchers that mean the same on every system the tests run on.

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace qob::testing {

// The whole text matches the POSIX extended regular expression `pattern`, as gmock's
// MatchesRegex does on POSIX systems; on Windows gmock knows only a small syntax of its
// own (no brackets, no braces, no groups).
MATCHER_P(MatchesRegex, pattern,
          std::string(negation ? "doesn't match" : "matches") + " regex \"" +
              std::string(pattern) + "\"") {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern), std::regex::extended));
}

}  // namespace qob::testing
