#pragma once
// Lines of tab-separated cells, held compactly until they are read back, once, in order.
//
// The rows of a result repeat themselves down a column: ids and prices share their
// leading digits with the row above, names their stem, timestamps their date and their
// zone. So each cell is kept as the length of what it shares with the cell above it (the
// one at the same place in the line before) at its start and at its end, and the bytes in
// between. A table of 1,000,000 rows of ids, prices, names, timestamps and numbers holds
// about 39 bytes a row this way against its 83 of text. A cell with nothing in common
// with the one above costs two bytes more than a tab would.
//
// Work is linear in the text: each cell is compared with one other as it is added and
// rebuilt from one other as it is read. The bytes are kept in chunks that a line never
// spans, and each chunk is let go as soon as its lines have been read.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qob::platform {

class HeldLines {
 public:
  // Keeps `line`. Its cells are the text before its first tab, between two tabs and
  // after its last tab.
  void Add(std::string_view line);

  // The next line in the order they were added, as it was added, valid until the next
  // call; nothing once all have been read, and then the lines are gone and new ones may
  // be added.
  std::optional<std::string_view> Next();

  // Forgets every line, read or not.
  void Clear();

 private:
  // A line and where each of its cells ends in it; a tab separates one from the next.
  struct Line {
    std::string text;
    std::vector<std::size_t> ends;
    // The cell at `i`, empty when the line has fewer cells.
    std::string_view Cell(std::size_t i) const {
      if (i >= ends.size()) return {};
      const std::size_t begin = i == 0 ? 0 : ends[i - 1] + 1;
      return std::string_view(text).substr(begin, ends[i] - begin);
    }
  };
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };

  std::deque<Chunk> chunks_;
  // Adding: the line added last, and where the new line's cells end.
  Line lastAdded_;
  std::vector<std::size_t> ends_;
  // Reading: where in the front chunk, the line read last and the one being rebuilt.
  std::size_t readAt_ = 0;
  Line lastRead_;
  Line reading_;
};

}  // namespace qob::platform
