// Held lines come back exactly as they were added, however much or little each cell shares
// with the one above it, across chunks, and afresh once read or cleared.

#include "platform/held_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qob::testing {
namespace {

using platform::HeldLines;
using Lines = std::vector<std::string>;

// Adds every line before reading any, then drains until Next gives nothing, so the same object can
// be used for another round. Each view is copied at once, so the result does not depend on how
// long the held bytes stay valid.
Lines AddAndRead(HeldLines& held, const Lines& lines) {
  for (const std::string& line : lines) held.Add(line);
  Lines read;
  while (const std::optional<std::string_view> line = held.Next()) read.emplace_back(*line);
  return read;
}

TEST(HeldLines, EveryLineComesBackAsAdded) {
  std::string everyByte;
  // The counter is an int because a char could never reach 256 and the loop would not end. The
  // bytes include the tab at 9, so this line is also split into two cells, and a zero byte, which
  // must not cut it short.
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  const std::string big(20000, 'y');  // its length takes three bytes
  const struct {
    const char* what;
    Lines lines;
  } cases[] = {
      {"cells sharing their start and their end with the cell above",
       {" 1000000\t0.5\t2023-11-14 22:13:20 +0000 UTC\t",
        " 1007919\t1.75\t2023-11-14 22:13:57 +0000 UTC\t",
        " 1015838\t3e+06\t2023-11-14 22:14:34 +0000 UTC\t"}},
      {"a shared start and end that would overlap",
       {"abcabc", "abc", "abcabc", "aa", "aaa", "a", "", "a"}},
      {"a cell repeated, grown at both ends and shrunk back",
       {"same\tmid", "same\txmidx", "same\tmid", "same\tmid"}},
      {"more and fewer cells than the line above",
       {"a\tb\tc\t", "a", "a\tb\tc\td\te", "\t\t", "x\t\t\ty", "a\tb\tc\t"}},
      {"empty lines and lines of tabs only", {"", "", "\t", "\t\t\t", "", "\t"}},
      {"every byte value", {everyByte, everyByte + everyByte, everyByte}},
      {"cells whose lengths take two and three bytes",
       {std::string(200, 'x') + "\t" + big, std::string(300, 'x') + "\t" + big + "z", "\t" + big,
        big + "\t" + big}},
  };
  for (const auto& c : cases) {
    // A new object for each case, so its first line has no line above it to share with.
    HeldLines held;
    EXPECT_EQ(AddAndRead(held, c.lines), c.lines) << c.what;
  }
}

TEST(HeldLines, LinesOverManyChunksAndOneLargerThanAChunk) {
  Lines lines;
  for (int i = 0; i < 200000; ++i) {
    // The cells repeat at different rates: names cycle every 977 lines and the run of x every 13,
    // from 0 to 12 long. The largest product, 199999 * 7919 = 1583792081, still fits a 32-bit int.
    lines.push_back(std::to_string(i * 7919) + "\tname-" + std::to_string(i % 977) + "\t" +
                    std::string(static_cast<size_t>(i % 13), 'x'));
  }
  // A cell of 3 MiB (3145728 bytes) goes in the middle, so ordinary lines must come back intact
  // both before and after it.
  lines.insert(lines.begin() + 100000, std::string(size_t{3} << 20, 'q') + "\tend");
  HeldLines held;
  const Lines read = AddAndRead(held, lines);
  ASSERT_EQ(read.size(), lines.size());
  // ASSERT stops at the first difference; EXPECT could report some 200000 of them.
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(read[i], lines[i]) << "line " << i;
}

TEST(HeldLines, StartsAfreshOnceReadOrCleared) {
  HeldLines held;
  EXPECT_EQ(AddAndRead(held, {"abc\tdef", "abc\tdeg"}), (Lines{"abc\tdef", "abc\tdeg"}));
  EXPECT_FALSE(held.Next());
  EXPECT_EQ(AddAndRead(held, {"abc\tdeh"}), (Lines{"abc\tdeh"}));

  // Cleared halfway through reading: nothing of those lines comes back or shapes the next.
  held.Add("first\t1");
  // Two lines are added and one is read, so Clear has an unread line to discard. The next line
  // shares "first" with both, and would come back wrong if it were rebuilt from leftovers.
  held.Add("first\t2");
  EXPECT_EQ(held.Next(), "first\t1");
  held.Clear();
  EXPECT_EQ(AddAndRead(held, {"first\t3"}), (Lines{"first\t3"}));
}

}  // namespace
}  // namespace qob::testing
