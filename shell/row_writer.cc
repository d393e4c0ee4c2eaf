#include "shell/row_writer.h"

#include <algorithm>

#include "shell/visible_text.h"

namespace qob::shell {
namespace {

// The aligned table pads every cell of a column to at least the longest name plus two,
// and a record pads every name to the longest: a schema of many columns with one long
// name would turn a few megabytes received into terabytes written. A line beyond this
// is not something a person can read anyway.
constexpr size_t kMaxPaddedLine = size_t{64} << 20;

sql::Error TooWideToShow(const std::vector<std::string>& names, bool visible) {
  size_t longest = 0;
  for (const std::string& name : names) {
    longest = std::max(longest, visible ? VisibleText(name).size() : name.size());
  }
  // Each cell is the name's width, two hyphens more and three spaces of padding.
  if (names.empty() || longest + 5 <= kMaxPaddedLine / names.size()) return {};
  return sql::Error("result too wide to show: " + std::to_string(names.size()) +
                    " columns and a name of " + std::to_string(longest) +
                    " bytes; \\format csv, tsv or json can write it");
}

}  // namespace

sql::Result<std::unique_ptr<RowWriter>> StartRows(const std::vector<std::string>& names,
                                                  const OutputOptions& options, std::ostream& out) {
  if (options.format != Format::kAligned) return StartMachineRows(names, options, out);
  if (sql::Error tooWide = TooWideToShow(names, options.visible)) return tooWide;
  if (options.expanded == Expanded::kOn) return StartExpandedRecords(names, options, out);
  return StartAlignedTable(names, options, out);
}

}  // namespace qob::shell
