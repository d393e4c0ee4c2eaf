#pragma once
// UTF-8 as the terminal sees it: one character per well-formed sequence, and one per
// stray byte, so that malformed text still has a width.

#include <cstddef>
#include <string>
#include <string_view>

namespace qob::platform {

// The length of the well-formed UTF-8 sequence that starts at `text[at]`, or 0 when the
// bytes there are not one (a stray continuation byte, an overlong form, a surrogate, a
// truncated sequence).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The code point of the well-formed sequence of `length` bytes at `text[at]`, as
// Utf8SequenceLength measured it.
char32_t Utf8CodePoint(std::string_view text, std::size_t at, std::size_t length);

// Whether `text` is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

// The number of characters in `text`, counting each malformed byte as one.
std::size_t Utf8Width(std::string_view text);

// Appends the UTF-8 form of `code`; a surrogate or a value beyond U+10FFFF, which UTF-8
// cannot carry, becomes the replacement character U+FFFD.
void AppendUtf8CodePoint(std::string& out, char32_t code);

}  // namespace qob::platform
