/*
 * Escapes and unescapes text byte by byte, so the bytes of a UTF-8 character are escaped one at a
 * time. QueryUnescape gives back exactly what QueryEscape was given, because a literal "+" or "%"
 * is itself escaped.
 */
#include "platform/url_query.h"

#include <optional>

#include "platform/quote.h"

namespace qob::platform {

namespace {

bool StaysUnescaped(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (StaysUnescaped(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] != '%') {
      out += text[i];
    } else {
      // A digit past the end counts as missing: "a%4" fails, and the message shows the "%4" that
      // is left.
      const auto high = i + 1 < text.size() ? HexValue(text[i + 1]) : std::nullopt;
      const auto low = i + 2 < text.size() ? HexValue(text[i + 2]) : std::nullopt;
      if (!high || !low) return Error("invalid URL escape " + Quote(text.substr(i, 3)));
      // For "%41" this is 4 * 16 + 1 = 65, the letter "A".
      out += static_cast<char>(*high * 16 + *low);
      // Skips the two digits; the loop's own step passes the "%".
      i += 2;
    }
  }
  return out;
}

}  // namespace qob::platform
