#pragma once
// Matchers that mean the same on every system the tests run on.

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace qob::testing {

// std::regex's POSIX grammar refuses a backslash before "]" or "}", which POSIX leaves open
// and glibc takes as the character itself; outside a bracket expression it is that anyway.
inline std::regex PosixExtended(const std::string& pattern) {
  std::string taken;
  for (size_t at = 0; at < pattern.size(); ++at) {
    const bool closer =
        at + 1 < pattern.size() && (pattern[at + 1] == ']' || pattern[at + 1] == '}');
    if (pattern[at] == '\\' && closer) continue;
    taken += pattern[at];
    if (pattern[at] == '\\' && at + 1 < pattern.size()) taken += pattern[++at];
  }
  return std::regex(taken, std::regex::extended);
}

// The whole text matches the POSIX extended regular expression `pattern`, as gmock's
// MatchesRegex does on POSIX systems; on Windows gmock knows only a small syntax of its
// own (no brackets, no braces, no groups).
MATCHER_P(MatchesRegex, pattern,
          std::string(negation ? "doesn't match" : "matches") + " regex \"" + std::string(pattern) +
              "\"") {
  return std::regex_match(std::string(arg), PosixExtended(pattern));
}

}  // namespace qob::testing
