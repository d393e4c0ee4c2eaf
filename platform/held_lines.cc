#include "platform/held_lines.h"

#include <algorithm>

namespace qob::platform {

namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;

// Lengths are written seven bits a byte, low bits first, the high bit set on every byte
// but the last: a cell's lengths mostly take one byte each.
std::size_t VarintSize(std::size_t n) {
  std::size_t size = 1;
  for (; n >= 0x80; n >>= 7) ++size;
  return size;
}

char* PutVarint(char* out, std::size_t n) {
  for (; n >= 0x80; n >>= 7) *out++ = static_cast<char>(n | 0x80);
  *out++ = static_cast<char>(n);
  return out;
}

std::size_t ReadVarint(const char*& at) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    n |= std::size_t{byte & 0x7fu} << shift;
    if (byte < 0x80) return n;
  }
}

}  // namespace

// A line is its length, then for each cell the lengths of its start and its end that it
// shares with the cell above, the length of the bytes between, and those bytes. The end
// is compared only past the shared start, so that the two never overlap. The length tells
// where the line ends: a cell that does not reach it is followed by a tab and another.
void HeldLines::Add(std::string_view line) {
  ends_.clear();
  for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
       tab = line.find('\t', tab + 1)) {
    ends_.push_back(tab);
  }
  ends_.push_back(line.size());
  // No length written is greater than the line's.
  const std::size_t most = (1 + 3 * ends_.size()) * VarintSize(line.size()) + line.size();
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < most) {
    const std::size_t capacity = std::max(kChunkSize, most);
    chunks_.push_back(Chunk{std::unique_ptr<char[]>(new char[capacity]), 0, capacity});
  }
  Chunk& chunk = chunks_.back();
  char* out = PutVarint(chunk.bytes.get() + chunk.size, line.size());
  for (std::size_t i = 0, begin = 0; i < ends_.size(); begin = ends_[i++] + 1) {
    const std::string_view cell = line.substr(begin, ends_[i] - begin);
    const std::string_view above = lastAdded_.Cell(i);
    const auto prefix = static_cast<std::size_t>(
        std::mismatch(cell.begin(), cell.end(), above.begin(), above.end()).first - cell.begin());
    const std::string_view rest = cell.substr(prefix);
    const std::string_view aboveRest = above.substr(prefix);
    const auto suffix = static_cast<std::size_t>(
        std::mismatch(rest.rbegin(), rest.rend(), aboveRest.rbegin(), aboveRest.rend()).first -
        rest.rbegin());
    const std::string_view middle = rest.substr(0, rest.size() - suffix);
    out = PutVarint(out, prefix);
    out = PutVarint(out, suffix);
    out = PutVarint(out, middle.size());
    out = std::copy(middle.begin(), middle.end(), out);
  }
  chunk.size = static_cast<std::size_t>(out - chunk.bytes.get());
  lastAdded_.text.assign(line);
  lastAdded_.ends.swap(ends_);
}

std::optional<std::string_view> HeldLines::Next() {
  if (chunks_.empty()) {
    Clear();
    return std::nullopt;
  }
  std::swap(lastRead_, reading_);
  const Chunk& chunk = chunks_.front();
  const char* at = chunk.bytes.get() + readAt_;
  reading_.text.resize(ReadVarint(at));
  reading_.ends.clear();
  char* const begin = reading_.text.data();
  char* const end = begin + reading_.text.size();
  for (char* out = begin;; *out++ = '\t') {
    const std::string_view above = lastRead_.Cell(reading_.ends.size());
    const std::size_t prefix = ReadVarint(at);
    const std::size_t suffix = ReadVarint(at);
    const std::size_t middle = ReadVarint(at);
    out = std::copy_n(above.data(), prefix, out);
    out = std::copy_n(at, middle, out);
    out = std::copy_n(above.data() + above.size() - suffix, suffix, out);
    at += middle;
    reading_.ends.push_back(static_cast<std::size_t>(out - begin));
    if (out == end) break;
  }
  readAt_ = static_cast<std::size_t>(at - chunk.bytes.get());
  if (readAt_ == chunk.size) {
    chunks_.pop_front();
    readAt_ = 0;
  }
  return reading_.text;
}

void HeldLines::Clear() {
  chunks_.clear();
  readAt_ = 0;
  lastAdded_ = Line();
  lastRead_ = Line();
  reading_ = Line();
}

}  // namespace qob::platform
