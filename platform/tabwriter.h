#pragma once
// Aligns tab-terminated cells into columns.
//
// Text is held until Flush. Then every cell (text ended by a tab) is padded on the right
// with the padding character to the width of the widest cell of its column plus
// `padding`; widths count characters (UTF-8 code points), not bytes. A column is the
// cells at the same position in consecutive lines that have a cell there. Text after the
// last tab of a line is written unpadded. Work is linear in the text held.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TabWriter {
 public:
  explicit TabWriter(std::ostream& out, int minWidth = 0, int padding = 3, char padChar = ' ');
  void Write(std::string_view text);
  void Flush();

 private:
  std::ostream& out_;
  int minWidth_;
  int padding_;
  char padChar_;
  std::string text_;
};

}  // namespace platform
