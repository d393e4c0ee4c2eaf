/*
 * Converts text between the application's buffers and the UTF-8 strings used inside the driver.
 * InText brings arguments in, going through AppendUtf8 for wide text; WriteText sends results out,
 * going through AppendUtf16 when the target is wide. Malformed UTF-16 or UTF-8 met in a conversion
 * becomes U+FFFD instead of failing the call, while narrow text is copied byte for byte both ways.
 */
#include "odbc/text.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8.h"

namespace qob::odbc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

size_t WideLength(const SQLWCHAR* text, SQLINTEGER length) {
  // SQL_NTS is itself negative, so it must be told apart before other negative lengths are taken
  // as empty.
  if (length != SQL_NTS) return length < 0 ? 0 : static_cast<size_t>(length);
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

std::string InText(const SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) return {};
  const char* chars = reinterpret_cast<const char*>(text);
  if (length == SQL_NTS) return std::string(chars);
  return std::string(chars, length < 0 ? 0 : static_cast<size_t>(length));
}

std::string InText(const SQLWCHAR* text, SQLINTEGER length) {
  if (text == nullptr) return {};
  const size_t n = WideLength(text, length);
  std::u16string units(n, u'\0');
  std::copy(text, text + n, units.begin());
  std::string out;
  AppendUtf8(out, units);
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view utf16) {
  // A lower bound: each UTF-16 unit yields at least one byte, and the string grows further for
  // non-ASCII text.
  out.reserve(out.size() + utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char16_t u = utf16[i];
    if (IsHighSurrogate(u) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600. The extra increment below consumes the low half.
      char32_t c = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
      platform::AppendUtf8CodePoint(out, c);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      platform::AppendUtf8CodePoint(out, kReplacement);
    } else {
      platform::AppendUtf8CodePoint(out, u);
    }
  }
}

void AppendUtf16(std::u16string& out, std::string_view utf8) {
  // UTF-16 never takes more units than UTF-8 takes bytes: room for all of them, then
  // trimmed to what was written.
  const size_t start = out.size();
  out.resize(start + utf8.size());
  // Taken only after the resize, which may move the storage.
  char16_t* unit = out.data() + start;
  for (size_t i = 0; i < utf8.size();) {
    // Most text is ASCII: one unit per byte, without decoding.
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      *unit++ = static_cast<char16_t>(utf8[i++]);
      continue;
    }
    const size_t length = platform::Utf8SequenceLength(utf8, i);
    if (length == 0) {
      *unit++ = static_cast<char16_t>(kReplacement);
      // Moving on by a single byte keeps the loop advancing and lets decoding resume at the next
      // valid sequence.
      ++i;
      continue;
    }
    const char32_t c = platform::Utf8CodePoint(utf8, i, length);
    if (c < 0x10000) {
      *unit++ = static_cast<char16_t>(c);
    } else {
      *unit++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *unit++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    i += length;
  }
  out.resize(static_cast<size_t>(unit - out.data()));
}

// Returns the full length even when the text is cut, so the caller can report how much room is
// needed. The length excludes the terminator and is in bytes for narrow text, in `out.unit` for
// wide text.
SQLLEN WriteText(std::string_view text, const TextOut& out, bool* truncated) {
  *truncated = false;
  if (!out.wide) {
    const auto whole = static_cast<SQLLEN>(text.size());
    if (out.buffer != nullptr && out.capacity > 0) {
      // One byte is kept for the terminator: "hello" into a capacity of 4 writes "hel" and a null,
      // sets `truncated` and returns 5.
      const size_t room = static_cast<size_t>(out.capacity - 1);
      const size_t copied = std::min(text.size(), room);
      std::memcpy(out.buffer, text.data(), copied);
      static_cast<char*>(out.buffer)[copied] = '\0';
      *truncated = copied < text.size();
    } else {
      // Without room nothing is written; a caller that gave no buffer only asked the length.
      *truncated = out.buffer != nullptr && !text.empty();
    }
    return whole;
  }
  std::u16string units;
  AppendUtf16(units, text);
  const bool inBytes = out.unit == TextOut::Unit::kBytes;
  const SQLLEN scale = inBytes ? static_cast<SQLLEN>(sizeof(SQLWCHAR)) : 1;
  const auto whole = static_cast<SQLLEN>(units.size()) * scale;
  // Division drops an odd trailing byte: with two-byte units, 5 bytes leave room for one unit and
  // the terminator. A capacity too small for even the terminator gives a negative number, and
  // nothing is written.
  const SQLLEN roomUnits = out.capacity / scale - 1;  // code units before the terminator
  if (out.buffer != nullptr && roomUnits >= 0) {
    const size_t copied = std::min(units.size(), static_cast<size_t>(roomUnits));
    auto* target = static_cast<SQLWCHAR*>(out.buffer);
    std::copy(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(copied), target);
    target[copied] = 0;
    *truncated = copied < units.size();
  } else {
    *truncated = out.buffer != nullptr && !units.empty();
  }
  return whole;
}

}  // namespace qob::odbc
