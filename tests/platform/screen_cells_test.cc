/*
 * Checks how many terminal columns text takes up. The first test pins single code points to a
 * width of 0, 1 or 2. The second runs each string through the whole-text count and through a
 * counter fed one byte at a time, and expects the same total from both, malformed UTF-8 included.
 */
#include "platform/screen_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace qob::platform {
namespace {

TEST(ScreenCells, CodePointsByKind) {
  struct Case {
    char32_t codePoint;
    int cells;
  };
  // clang-format off
  const Case cases[] = {
      {U'a', 1}, {U'\u00E9', 1}, {U'\u00AD', 1},               // soft hyphen shows
      {U'\u0301', 0}, {U'\u20DD', 0}, {U'\u200D', 0}, {U'\uFE0F', 0}, {U'\u1160', 0},
      {U'\u1100', 2}, {U'\u65E5', 2}, {U'\uAC00', 2}, {U'\uFF21', 2}, {U'\u3000', 2},
      {U'\U0001F600', 2}, {U'\U0001F680', 2}, {U'\U00020000', 2}, {U'\U0003FFFD', 2},
      {U'\uFF61', 1}, {U'\u2603', 1}, {U'\U0001F1E6', 1}, {U'\U000E0001', 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(CodePointCells(c.codePoint), c.cells) << std::hex << static_cast<int>(c.codePoint);
  }
}

TEST(ScreenCells, TextInOnePieceOrByteByByte) {
  struct Case {
    std::string text;
    size_t cells;
  };
  const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {"\u65E5\u672C", 4},
      {"cafe\u0301", 4},
      {"\U0001F600ok", 4},
      {"\xFF\xE6\x97", 3},  // a stray byte, then a sequence cut short: a cell each
      {"\xE6\x97x", 3},
      {"\xC3", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Cells(c.text), c.cells) << c.text;
    CellCounter counter;
    // The cast keeps bytes from 0x80 up from going negative where char is signed. No call marks
    // the end of input, so a lone "\xC3" must already count as one cell when cells() is read.
    for (const char byte : c.text) counter.Add(static_cast<unsigned char>(byte));
    EXPECT_EQ(counter.cells(), c.cells) << c.text;
  }
}

}  // namespace
}  // namespace qob::platform
