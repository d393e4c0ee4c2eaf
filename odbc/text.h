#pragma once
// Text between the driver manager and the driver. Inside, every text is UTF-8; the ANSI
// entry points pass UTF-8 through, the wide ones (SQLWCHAR, UTF-16 code units) are
// converted at the edge.

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace qob::odbc {

// An input text with its ODBC length: a count (characters for SQLWCHAR, bytes for
// SQLCHAR) or SQL_NTS for a NUL-terminated one. A null pointer is the empty text.
std::string InText(const SQLCHAR* text, SQLINTEGER length);
std::string InText(const SQLWCHAR* text, SQLINTEGER length);

// Whether a pattern or name argument was given at all (catalog functions tell "not
// given" from the empty text).
inline bool Given(const void* text) { return text != nullptr; }

// UTF-16 <-> UTF-8. Ill-formed input (a lone surrogate, a stray byte) becomes U+FFFD, so
// that a conversion never fails half-way.
void AppendUtf8(std::string& out, std::u16string_view utf16);
void AppendUtf16(std::u16string& out, std::string_view utf8);

// Where a function writes a text for its caller, and how its lengths are counted: the
// ANSI functions write UTF-8 and count bytes; the wide ones write UTF-16 and count
// characters or bytes, depending on the function.
struct TextOut {
  enum class Unit { kBytes, kCharacters };

  void* buffer = nullptr;
  SQLLEN capacity = 0;  // in `unit`
  bool wide = false;
  Unit unit = Unit::kBytes;

  static TextOut Narrow(SQLCHAR* buffer, SQLLEN capacity) { return {buffer, capacity}; }
  static TextOut Wide(SQLWCHAR* buffer, SQLLEN capacity, Unit unit) {
    return {buffer, capacity, true, unit};
  }
};

// The target of a function written once for both character types: UTF-8 counted in bytes
// for SQLCHAR, UTF-16 counted in `wideUnit` for SQLWCHAR.
template <class Char>
TextOut Out(SQLPOINTER buffer, SQLLEN capacity, TextOut::Unit wideUnit) {
  if constexpr (std::is_same_v<Char, SQLWCHAR>) {
    return TextOut::Wide(static_cast<SQLWCHAR*>(buffer), capacity, wideUnit);
  } else {
    return TextOut::Narrow(static_cast<SQLCHAR*>(buffer), capacity);
  }
}

// Writes `text`, NUL-terminated and cut to fit, and gives its whole length in the
// target's unit (without the terminator). `*truncated` tells whether it was cut.
SQLLEN WriteText(std::string_view text, const TextOut& out, bool* truncated);

}  // namespace qob::odbc
