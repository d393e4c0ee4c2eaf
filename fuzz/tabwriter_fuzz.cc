// The table writer on arbitrary text.
//
// With the shell's settings (padding 3, spaces) the output must hold exactly the input's
// bytes other than spaces and tabs, in order, and no tab. Beyond that, with the shell's
// settings and with a minimum width, padding and padding byte taken from the input, the
// whole layout is compared with a plain reading of the rule: a column's block is a run
// of consecutive lines that have a cell at that position, and each cell is padded to the
// widest cell of its block plus the padding, but no less than the minimum width.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/tabwriter.h"
#include "platform/utf8.h"

namespace {

std::string Run(std::string_view text, size_t split, int minWidth, int padding, char padChar) {
  std::ostringstream out;
  qob::platform::TabWriter writer(out, minWidth, padding, padChar);
  // Text arrives in pieces in the shell; a cut anywhere, even inside a UTF-8 sequence,
  // must not change the table.
  writer.Write(text.substr(0, split));
  writer.Write(text.substr(split));
  writer.Flush();
  return out.str();
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

struct Line {
  std::vector<std::string_view> cells;  // each ended by a tab
  std::string_view tail;                // after the last tab
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0;
  for (;;) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    Line line;
    size_t cell = begin;
    for (size_t tab = text.find('\t', cell); tab < end; tab = text.find('\t', cell)) {
      line.cells.push_back(text.substr(cell, tab - cell));
      cell = tab + 1;
    }
    line.tail = text.substr(cell, end - cell);
    lines.push_back(line);
    if (end == text.size()) return lines;
    begin = end + 1;
  }
}

std::string ExpectedLayout(std::string_view text, int minWidth, int padding, char padChar) {
  if (text.empty()) return "";
  const std::vector<Line> lines = SplitLines(text);
  size_t columns = 0;
  for (const Line& line : lines) columns = std::max(columns, line.cells.size());
  // widths[l][c]: the width of cell c of line l, from the block it belongs to.
  std::vector<std::vector<size_t>> widths(lines.size());
  for (size_t l = 0; l < lines.size(); ++l) widths[l].resize(lines[l].cells.size());
  for (size_t c = 0; c < columns; ++c) {
    for (size_t first = 0; first < lines.size();) {
      if (lines[first].cells.size() <= c) {
        ++first;
        continue;
      }
      size_t last = first;
      size_t width = static_cast<size_t>(minWidth);
      while (last < lines.size() && lines[last].cells.size() > c) {
        width = std::max(width, qob::platform::Utf8Width(lines[last].cells[c]) + padding);
        ++last;
      }
      for (size_t l = first; l < last; ++l) widths[l][c] = width;
      first = last;
    }
  }
  std::string out;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l > 0) out += '\n';
    for (size_t c = 0; c < lines[l].cells.size(); ++c) {
      out += lines[l].cells[c];
      out.append(widths[l][c] - qob::platform::Utf8Width(lines[l].cells[c]), padChar);
    }
    out += lines[l].tail;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int minWidth = data[0] & 15;
  const int padding = (data[0] >> 4) & 7;
  const char padChar = static_cast<char>(data[2]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t split = data[1] % (text.size() + 1);
  const std::string detail = "text: " + qob::fuzz::Quoted(text);

  const std::string shell = Run(text, split, 0, 3, ' ');
  FUZZ_CHECK(shell.find('\t') == std::string::npos, detail + "\nout: " + qob::fuzz::Quoted(shell));
  FUZZ_CHECK(WithoutBlanks(shell) == WithoutBlanks(text),
             detail + "\nout: " + qob::fuzz::Quoted(shell));
  const std::string shellExpected = ExpectedLayout(text, 0, 3, ' ');
  FUZZ_CHECK(shell == shellExpected, detail + "\nexpected: " + qob::fuzz::Quoted(shellExpected) +
                                         "\ngot:      " + qob::fuzz::Quoted(shell));

  const std::string out = Run(text, split, minWidth, padding, padChar);
  const std::string expected = ExpectedLayout(text, minWidth, padding, padChar);
  FUZZ_CHECK(out == expected, detail + "\nminWidth " + std::to_string(minWidth) + " padding " +
                                  std::to_string(padding) + " padChar " +
                                  qob::fuzz::Quoted(std::string_view(&padChar, 1)) +
                                  "\nexpected: " + qob::fuzz::Quoted(expected) +
                                  "\ngot:      " + qob::fuzz::Quoted(out));
  return 0;
}
