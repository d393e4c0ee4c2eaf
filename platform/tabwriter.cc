#include "platform/tabwriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/utf8.h"

namespace platform {

namespace {

// Walks the text cell by cell and names, for every tab-terminated cell, the column
// block that decides its width.
//
// A block of column c is a maximal run of consecutive lines that have more than c
// cells. Such a run always lies inside one block of column c-1, so the blocks can be
// found in a single pass: at a line of k cells the open blocks are those of columns
// 0..k-1, and moving on to the next line extends or closes them. The work is linear and
// the stack stays flat however many columns a line has. Blocks are numbered in the order
// they open, so two walks over the same text number them alike: one walk measures, the
// next writes, and nothing per cell has to be kept in between.
template <class OnCell, class OnTail>
void WalkCells(std::string_view text, OnCell onCell, OnTail onTail) {
  std::vector<std::size_t> openBlocks;  // by column, while their run of lines lasts
  std::size_t blockCount = 0;
  std::size_t lineBegin = 0;
  for (;;) {
    const std::size_t lineEnd = std::min(text.find('\n', lineBegin), text.size());
    std::size_t cellBegin = lineBegin;
    std::size_t column = 0;
    for (std::size_t tab = text.find('\t', cellBegin); tab < lineEnd;
         tab = text.find('\t', cellBegin), ++column) {
      if (column == openBlocks.size()) openBlocks.push_back(blockCount++);
      onCell(text.substr(cellBegin, tab - cellBegin), openBlocks[column]);
      cellBegin = tab + 1;
    }
    // Blocks of the columns this line lacks end with it.
    openBlocks.resize(column);
    const bool lastLine = lineEnd == text.size();
    onTail(text.substr(cellBegin, lineEnd - cellBegin), lastLine);
    if (lastLine) return;
    lineBegin = lineEnd + 1;
  }
}

constexpr std::size_t kChunkSize = 1 << 16;

// Every cell is measured in both walks, which makes this the writer's hottest loop. Most
// cells are ASCII, whose width is their length: one pass that ORs the bytes together,
// eight at a time, tells, and only a cell holding a byte of 0x80 or above takes the
// UTF-8 walk.
std::size_t CellWidth(std::string_view cell) {
  const char* at = cell.data();
  std::size_t left = cell.size();
  std::uint64_t bits = 0;
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    bits |= word;
  }
  for (; left > 0; ++at, --left) bits |= static_cast<unsigned char>(*at);
  return (bits & 0x8080808080808080u) == 0 ? cell.size() : Utf8Width(cell);
}

}  // namespace

TabWriter::TabWriter(std::ostream& out, int minWidth, int padding, char padChar)
    : out_(out), minWidth_(minWidth), padding_(padding), padChar_(padChar) {}

void TabWriter::Write(std::string_view text) { text_ += text; }

void TabWriter::Flush() {
  if (!text_.empty()) {
    const auto minWidth = static_cast<std::size_t>(std::max(minWidth_, 0));
    const auto padding = static_cast<std::size_t>(std::max(padding_, 0));
    std::vector<std::size_t> blockWidths;
    WalkCells(
        text_,
        [&](std::string_view cell, std::size_t block) {
          if (block == blockWidths.size()) blockWidths.push_back(minWidth);
          blockWidths[block] = std::max(blockWidths[block], CellWidth(cell) + padding);
        },
        [](std::string_view, bool) {});

    std::string chunk;
    const auto drain = [&] {
      out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    };
    WalkCells(
        text_,
        [&](std::string_view cell, std::size_t block) {
          chunk += cell;
          chunk.append(blockWidths[block] - CellWidth(cell), padChar_);
        },
        [&](std::string_view tail, bool lastLine) {
          chunk += tail;
          if (!lastLine) chunk += '\n';
          if (chunk.size() >= kChunkSize) drain();
        });
    drain();
  }
  text_.clear();
  out_.flush();
}

}  // namespace platform
