#include "platform/tabwriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace qob::testing {
namespace {

using platform::TabWriter;

std::string Aligned(const std::vector<std::string>& pieces) {
  std::ostringstream out;
  TabWriter writer(out);
  for (const std::string& piece : pieces) writer.Write(piece);
  writer.Flush();
  return out.str();
}

TEST(TabWriter, ResultTableLayout) {
  EXPECT_EQ(Aligned({"\n id\tname\t", "\n ------\t------\t", "\n 1\tabc\t"}),
            "\n id       name     "
            "\n ------   ------   "
            "\n 1        abc      ");
}

TEST(TabWriter, StatementTableLayout) {
  const auto table = [](const std::string& insertId) {
    return Aligned({"\n Insert Id\t Rows Affexted\t", "\n---------------\t---------------\t",
                    "\n " + insertId + "\t1\t"});
  };
  const std::string rule(15, '-');
  const auto spaces = [](int n) { return std::string(n, ' '); };
  EXPECT_EQ(table("0"), "\n Insert Id" + spaces(8) + " Rows Affexted" + spaces(4) +  //
                            "\n" + rule + spaces(3) + rule + spaces(3) +             //
                            "\n 0" + spaces(16) + "1" + spaces(17));
  // An insert id of 17 digits widens the first column to 21 characters.
  EXPECT_EQ(table("12345678901234567"),
            "\n Insert Id" + spaces(11) + " Rows Affexted" + spaces(4) +  //
                "\n" + rule + spaces(6) + rule + spaces(3) +              //
                "\n 12345678901234567" + spaces(3) + "1" + spaces(17));
}

TEST(TabWriter, WidthsCountCharactersNotBytes) {
  EXPECT_EQ(Aligned({"\n größe\tx\t\n ab\ty\t"}),
            "\n größe   x   "
            "\n ab      y   ");
  // A stray byte that starts no character still takes one column.
  EXPECT_EQ(Aligned({"\xff\tx\nab\ty"}), "\xff    x\nab   y");
}

TEST(TabWriter, ColumnsRunOnlyThroughConsecutiveLinesWithThatCell) {
  // The second column of the first and third lines are separate blocks, since the
  // line between them has one cell only; the line without a tab splits the first one.
  EXPECT_EQ(Aligned({"a\tbb\tc\n", "aaaa\tb\n", "x\tyyyyy\tz\n", "q\n", "rr\ts"}),
            "a      bb   c\n"
            "aaaa   b\n"
            "x      yyyyy   z\n"
            "q\n"
            "rr   s");
}

TEST(TabWriter, EmptyCellsAndTrailingTextAreKeptAsWritten) {
  EXPECT_EQ(Aligned({"\tx\n", "abc\t\n", "tail only"}),
            "      x\n"
            "abc   \n"
            "tail only");
  EXPECT_EQ(Aligned({"a\tb\n"}), "a   b\n");
}

TEST(TabWriter, HoldsTextUntilFlushAndStartsAfreshAfterIt) {
  std::ostringstream out;
  TabWriter writer(out, 0, 1, '.');
  writer.Write("long cell\tx\n");
  EXPECT_EQ(out.str(), "");
  writer.Flush();
  writer.Write("a\ty\n");
  writer.Flush();
  EXPECT_EQ(out.str(), "long cell.x\na.y\n");
}

TEST(TabWriter, MinimumWidth) {
  std::ostringstream out;
  TabWriter writer(out, 6, 1);
  writer.Write("ab\tc\n\nabcdefg\td\n");
  writer.Flush();
  EXPECT_EQ(out.str(), "ab    c\n\nabcdefg d\n");
}

TEST(TabWriter, ManyColumnsAndManyLines) {
  // One line with a great many cells must not exhaust the stack.
  const std::string wide(200000, '\t');
  EXPECT_EQ(Aligned({wide}).size(), wide.size() * 3);

  // A million lines: the first column takes the width of the longest id.
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += std::to_string(i) + "\tx\n";
  const std::string aligned = Aligned({text});
  EXPECT_EQ(aligned.substr(0, 11), "0        x\n");
  EXPECT_EQ(aligned.substr(aligned.size() - 11), "999999   x\n");
}

TEST(TabWriter, ScreenCellsCountWideCharactersTwiceAndCombiningMarksNever) {
  // Four cells each: two ideographs, an emoji and two letters, "cafe" with a combining accent.
  const std::vector<std::string> pieces = {"\n\u65E5\u672C\t1\t", "\n\U0001F600ok\t2\t",
                                           "\ncafe\u0301\t3\t"};
  std::ostringstream cells;
  TabWriter writer(cells, 0, 3, ' ', platform::Widths::kScreenCells);
  for (const std::string& piece : pieces) writer.Write(piece);
  writer.Flush();
  EXPECT_EQ(cells.str(), "\n\u65E5\u672C   1   \n\U0001F600ok   2   \ncafe\u0301   3   ");
  // Counted in characters, the accent is one of them and makes the column eight wide.
  EXPECT_EQ(Aligned(pieces), "\n\u65E5\u672C      1   \n\U0001F600ok     2   \ncafe\u0301   3   ");
}

TEST(TabWriter, AFlushToldToStopEndsWithinAPieceAndForgetsTheRest) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "\n" + std::to_string(i) + "\t";
  std::ostringstream out;
  TabWriter writer(out);
  writer.Write(text);
  int asked = 0;
  EXPECT_FALSE(writer.Flush([&] { return ++asked == 2; }));
  EXPECT_EQ(asked, 2);
  EXPECT_GT(out.str().size(), 0u);
  EXPECT_LT(out.str().size(), size_t{3} << 16);
  // Nothing of the dropped table comes back with the next one.
  const size_t before = out.str().size();
  writer.Write("\nb\t");
  EXPECT_TRUE(writer.Flush([] { return false; }));
  EXPECT_EQ(out.str().substr(before), "\nb   ");
}

}  // namespace
}  // namespace qob::testing
