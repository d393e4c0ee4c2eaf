#pragma once
// Aligns tab-terminated cells into columns.
//
// Text is held until Flush. Then every cell (text ended by a tab) is padded on the right
// with the padding character to the width of the widest cell of its column plus
// `padding`; widths count characters (UTF-8 code points), not bytes, or the cells a
// terminal's screen gives them (wide characters two, combining marks none). A column is the
// cells at the same position in consecutive lines that have a cell there. Text after the
// last tab of a line is written unpadded.
//
// Work is linear in the text held, and so is memory: each line is measured as it
// completes and kept in the compact form of HeldLines, so that Flush makes a single pass
// that writes the table out in large pieces.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/held_lines.h"

namespace qob::platform {

// Names, line by line, the column block that decides the width of each cell.
//
// A block of column c is a maximal run of consecutive lines that have more than c
// cells. Such a run always lies inside one block of column c-1, so the blocks can be
// found in a single pass: at a line of k cells the open blocks are those of columns
// 0..k-1, and moving on to the next line extends or closes them. Blocks are numbered in
// the order they open, so two walks over the same lines number them alike: one measures
// as lines arrive, the other writes at Flush, and nothing per cell is kept in between.
class ColumnBlocks {
 public:
  // Calls onCell(cell, block) for each tab-terminated cell of `line` (which holds no
  // newline) and returns the text after its last tab.
  template <class OnCell>
  std::string_view Line(std::string_view line, OnCell onCell) {
    std::size_t cellBegin = 0;
    std::size_t column = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
         tab = line.find('\t', cellBegin), ++column) {
      if (column == openBlocks_.size()) openBlocks_.push_back(blockCount_++);
      onCell(line.substr(cellBegin, tab - cellBegin), openBlocks_[column]);
      cellBegin = tab + 1;
    }
    // Blocks of the columns this line lacks end with it.
    openBlocks_.resize(column);
    return line.substr(cellBegin);
  }

 private:
  std::vector<std::size_t> openBlocks_;  // by column, while their run of lines lasts
  std::size_t blockCount_ = 0;
};

// What a cell's width counts.
enum class Widths { kCharacters, kScreenCells };

class TabWriter {
 public:
  explicit TabWriter(std::ostream& out, int minWidth = 0, int padding = 3, char padChar = ' ',
                     Widths widths = Widths::kCharacters);
  void Write(std::string_view text);
  // Writes the table and forgets it. When `stop` is given and says so between two pieces
  // written, the rest is dropped; then Flush gives false.
  bool Flush(const std::function<bool()>& stop = {});

 private:
  void MeasureLine(std::string_view line);

  std::ostream& out_;
  std::size_t minWidth_;
  std::size_t padding_;
  char padChar_;
  Widths widths_;
  // The lines ended by a newline, and the text after the last newline.
  HeldLines lines_;
  std::string unfinished_;
  ColumnBlocks measured_;
  std::vector<std::size_t> blockWidths_;
};

}  // namespace qob::platform
