/*
 * Rewrites text so that control characters and malformed bytes show as escapes. AppendVisible
 * walks the bytes while a run of unchanged text builds up behind it, and copies that run in one go
 * whenever an escape is due and once more at the end.
 */
#include "shell/visible_text.h"

#include <cstddef>

#include "platform/utf8.h"

namespace qob::shell {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes that are plain printable ASCII need no look at all.
bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Writes the high four bits, then the low four: 0x1B with the prefix "\\x" becomes \x1B.
void AppendHexEscape(std::string& out, std::string_view prefix, unsigned char c) {
  out += prefix;
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xF];
}

void AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      AppendHexEscape(out, "\\x", c);
  }
}

}  // namespace

void AppendVisible(std::string& out, std::string_view text) {
  size_t plainFrom = 0;
  size_t at = 0;
  // Copies the pending run, the bytes from plainFrom up to but not including `at`. It must run
  // before `at` moves past the byte being escaped.
  const auto appendPlain = [&] { out.append(text, plainFrom, at - plainFrom); };
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (IsPlain(c)) {
      ++at;
      continue;
    }
    // A length of 0 is handled below as malformed input.
    const size_t length = c < 0x80 ? 1 : platform::Utf8SequenceLength(text, at);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    const bool c1Control =
        length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    // Longer well-formed characters just join the pending run.
    if (length > 1 && !c1Control) {
      at += length;
      continue;
    }
    appendPlain();
    if (length == 0) {
      // Just one byte is consumed, so the scan tries again at the next one and a valid character
      // after a stray byte survives.
      AppendHexEscape(out, "\\x", c);
      at += 1;
    } else if (c1Control) {
      AppendHexEscape(out, "\\u00", static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else {
      AppendControl(out, c);
      at += 1;
    }
    plainFrom = at;
  }
  appendPlain();
}

std::string VisibleText(std::string_view text) {
  std::string visible;
  AppendVisible(visible, text);
  return visible;
}

}  // namespace qob::shell
