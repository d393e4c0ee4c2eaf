#include "shell/trim.h"

#include <array>

namespace qob::shell {
namespace {

// The UTF-8 forms of the white space code points above ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The byte length of the white space at the front (back) of `text`, 0 when there is none.
template <bool kAtFront>
size_t SpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (IsAsciiSpace(kAtFront ? text.front() : text.back())) return 1;
  auto matches = [&](std::string_view space) {
    return kAtFront ? text.starts_with(space) : text.ends_with(space);
  };
  for (std::string_view space : kWideSpaces) {
    if (matches(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (size_t n = SpaceLength<true>(text)) text.remove_prefix(n);
  while (size_t n = SpaceLength<false>(text)) text.remove_suffix(n);
  return text;
}

}  // namespace qob::shell
