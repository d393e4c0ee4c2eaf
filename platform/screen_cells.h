#pragma once
// How many cells of a terminal's screen text takes: East-Asian wide and fullwidth
// characters and emoji take two, combining marks and other zero-width characters none,
// everything else one. Built from a table of its own (Unicode 14), so that the answer
// does not depend on the locale or the C library.

#include <cstddef>
#include <string_view>

namespace qob::platform {

// The cells of one code point: 0, 1 or 2.
int CodePointCells(char32_t codePoint);

// The cells of `text`, each malformed byte counted as one cell.
std::size_t Utf8Cells(std::string_view text);

// Counts the cells of text that arrives in pieces, a UTF-8 sequence possibly split
// between two of them: at the end, what Utf8Cells gives for the whole of well-formed
// text, and for text with stray bytes or sequences cut short.
class CellCounter {
 public:
  // Adds the cells of `byte`'s character once the byte completes it.
  void Add(unsigned char byte);
  // A sequence not yet complete counts a cell a byte so far.
  std::size_t cells() const { return cells_ + seen_; }
  // Starts a new line: the count goes back to zero.
  void Reset() { *this = CellCounter(); }

 private:
  std::size_t cells_ = 0;
  char32_t codePoint_ = 0;
  std::size_t seen_ = 0;  // bytes of the sequence not yet complete
  int missing_ = 0;       // its continuation bytes still to come
};

}  // namespace qob::platform
