#pragma once
// Comparing SQL keywords and names, which SQLite and this server read without regard to
// ASCII case.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace qob::server {

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace qob::server
