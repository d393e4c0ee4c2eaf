#include "platform/tabwriter.h"

#include <algorithm>
#include <cstddef>

#include "platform/utf8.h"

namespace platform {

namespace {

// One tab-terminated cell: where its text lies in the held text, its width in
// characters, and the column block that decides its padded width.
struct Cell {
  std::size_t begin;
  std::size_t size;
  std::size_t width;
  std::size_t block;
};

struct Line {
  std::size_t firstCell;  // index into the cells of all lines
  std::size_t cellCount;  // tab-terminated cells only
  std::size_t tailBegin;  // the unpadded text after the last tab
  std::size_t tailSize;
};

// The held text cut into lines and cells, with the width of every column block.
//
// A block of column c is a maximal run of consecutive lines that have more than c
// cells. Such a run always lies inside one block of column c-1, so blocks can be found
// in one pass: the blocks open at a line are those of columns 0..k-1 for a line of k
// cells, and moving to the next line closes or extends the open ones. That keeps the
// work linear and the stack flat however many columns a line has.
class Layout {
 public:
  Layout(std::string_view text, std::size_t minWidth, std::size_t padding)
      : minWidth_(minWidth), padding_(padding) {
    std::size_t lineBegin = 0;
    for (;;) {
      const std::size_t lineEnd = std::min(text.find('\n', lineBegin), text.size());
      AddLine(text, lineBegin, lineEnd);
      if (lineEnd == text.size()) break;
      lineBegin = lineEnd + 1;
    }
  }

  void Write(std::string_view text, char padChar, std::ostream& out) const {
    std::string chunk;
    const auto drain = [&] {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    };
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      const Line& line = lines_[l];
      for (std::size_t i = 0; i < line.cellCount; ++i) {
        const Cell& cell = cells_[line.firstCell + i];
        chunk.append(text, cell.begin, cell.size);
        chunk.append(blockWidths_[cell.block] - cell.width, padChar);
      }
      chunk.append(text, line.tailBegin, line.tailSize);
      if (l + 1 < lines_.size()) chunk += '\n';
      if (chunk.size() >= kChunkSize) drain();
    }
    drain();
  }

 private:
  static constexpr std::size_t kChunkSize = 1 << 16;

  void AddLine(std::string_view text, std::size_t begin, std::size_t end) {
    Line line{cells_.size(), 0, begin, 0};
    std::size_t cellBegin = begin;
    for (std::size_t tab = text.find('\t', cellBegin); tab < end;
         tab = text.find('\t', cellBegin)) {
      const std::size_t column = line.cellCount++;
      const std::size_t width = Utf8Width(text.substr(cellBegin, tab - cellBegin));
      cells_.push_back({cellBegin, tab - cellBegin, width, BlockFor(column)});
      std::size_t& blockWidth = blockWidths_[cells_.back().block];
      blockWidth = std::max(blockWidth, width + padding_);
      cellBegin = tab + 1;
    }
    // Blocks of columns this line lacks end with the line before it.
    openBlocks_.resize(std::min(openBlocks_.size(), line.cellCount));
    line.tailBegin = cellBegin;
    line.tailSize = end - cellBegin;
    lines_.push_back(line);
  }

  // The open block of `column`, or a new one when the previous line ended before it.
  std::size_t BlockFor(std::size_t column) {
    if (column < openBlocks_.size()) return openBlocks_[column];
    openBlocks_.push_back(blockWidths_.size());
    blockWidths_.push_back(minWidth_);
    return openBlocks_.back();
  }

  std::size_t minWidth_;
  std::size_t padding_;
  std::vector<Line> lines_;
  std::vector<Cell> cells_;
  std::vector<std::size_t> blockWidths_;
  std::vector<std::size_t> openBlocks_;  // by column, while the current run lasts
};

}  // namespace

TabWriter::TabWriter(std::ostream& out, int minWidth, int padding, char padChar)
    : out_(out), minWidth_(minWidth), padding_(padding), padChar_(padChar) {}

void TabWriter::Write(std::string_view text) { text_ += text; }

void TabWriter::Flush() {
  if (!text_.empty()) {
    const Layout layout(text_, static_cast<std::size_t>(std::max(minWidth_, 0)),
                        static_cast<std::size_t>(std::max(padding_, 0)));
    layout.Write(text_, padChar_, out_);
  }
  text_.clear();
  out_.flush();
}

}  // namespace platform
