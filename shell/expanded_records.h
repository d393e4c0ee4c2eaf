#pragma once
// The expanded layout: one block per row, a "-[ RECORD n ]-" line and then one
// "name | value" line per column, the names padded to the widest.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qob::shell {

class RecordLayout {
 public:
  // `shownNames` as they are to appear (escaped where they must be), padded by characters
  // or, with `screenCells`, by the cells of a terminal's screen.
  RecordLayout(const std::vector<std::string>& shownNames, bool screenCells);

  // Appends "\n-[ RECORD n ]-", then for each column a line feed, its padded name and
  // " | "; `appendValue(out, column)` appends each value. The block's last line is left
  // open, like every line of the aligned table.
  template <class AppendValue>
  void AppendRecord(std::string& out, int64_t number, AppendValue appendValue) const {
    AppendRecordLine(out, number);
    for (size_t column = 0; column < labels_.size(); ++column) {
      out += labels_[column];
      appendValue(out, column);
    }
  }

  // What a result without rows shows instead of records.
  static constexpr std::string_view kNoRows = "\n(0 rows)";

 private:
  static void AppendRecordLine(std::string& out, int64_t number);
  std::vector<std::string> labels_;  // "\nname   | " per column
};

}  // namespace qob::shell
