#include "platform/tabwriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/screen_cells.h"
#include "platform/utf8.h"

namespace qob::platform {

namespace {

constexpr std::size_t kOutputSize = std::size_t{1} << 16;

// Every cell is measured twice, which makes this the writer's hottest loop. Most cells
// are ASCII, whose width is their length: one pass that ORs the bytes together, eight at
// a time, tells, and only a cell holding a byte of 0x80 or above takes the UTF-8 walk.
std::size_t CellWidth(std::string_view cell, Widths widths) {
  const char* at = cell.data();
  std::size_t left = cell.size();
  std::uint64_t bits = 0;
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    bits |= word;
  }
  for (; left > 0; ++at, --left) bits |= static_cast<unsigned char>(*at);
  if ((bits & 0x8080808080808080u) == 0) return cell.size();
  return widths == Widths::kScreenCells ? Utf8Cells(cell) : Utf8Width(cell);
}

}  // namespace

TabWriter::TabWriter(std::ostream& out, int minWidth, int padding, char padChar, Widths widths)
    : out_(out),
      minWidth_(static_cast<std::size_t>(std::max(minWidth, 0))),
      padding_(static_cast<std::size_t>(std::max(padding, 0))),
      padChar_(padChar),
      widths_(widths) {}

void TabWriter::Write(std::string_view text) {
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    std::string_view line = text.substr(0, end);
    if (!unfinished_.empty()) line = unfinished_.append(line);
    MeasureLine(line);
    lines_.Add(line);
    unfinished_.clear();
    text.remove_prefix(end + 1);
  }
  unfinished_.append(text);
}

void TabWriter::MeasureLine(std::string_view line) {
  measured_.Line(line, [&](std::string_view cell, std::size_t block) {
    if (block == blockWidths_.size()) blockWidths_.push_back(minWidth_);
    blockWidths_[block] = std::max(blockWidths_[block], CellWidth(cell, widths_) + padding_);
  });
}

bool TabWriter::Flush(const std::function<bool()>& stop) {
  // The text after the last newline is the last line, written without one.
  MeasureLine(unfinished_);

  ColumnBlocks written;
  std::string buffer;
  buffer.reserve(kOutputSize);
  const auto drain = [&] {
    out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
  };
  const auto writeLine = [&](std::string_view line) {
    const std::string_view tail = written.Line(line, [&](std::string_view cell, std::size_t block) {
      buffer += cell;
      buffer.append(blockWidths_[block] - CellWidth(cell, widths_), padChar_);
    });
    buffer += tail;
  };
  // Asked only between pieces: a table being written to a slow terminal stops within
  // one piece of being told to.
  bool whole = true;
  while (const std::optional<std::string_view> line = lines_.Next()) {
    writeLine(*line);
    buffer += '\n';
    if (buffer.size() >= kOutputSize) {
      drain();
      whole = !(stop && stop());
      if (!whole) break;
    }
  }
  if (whole) {
    writeLine(unfinished_);
    drain();
  }
  lines_.Clear();
  unfinished_.clear();
  measured_ = ColumnBlocks();
  blockWidths_.clear();
  out_.flush();
  return whole;
}

}  // namespace qob::platform
