/*
 * Shows each row as a block of labelled lines. The labels are padded once, when the layout is
 * built, and each Row call then puts its values behind them in a reused buffer and writes the
 * block in one go. Every block starts with a line feed and leaves its last line open.
 */
#include "shell/expanded_records.h"

#include <algorithm>
#include <charconv>

#include "platform/screen_cells.h"
#include "platform/utf8.h"
#include "shell/row_writer.h"
#include "shell/visible_text.h"

namespace qob::shell {

RecordLayout::RecordLayout(const std::vector<std::string>& shownNames, bool screenCells) {
  const auto width = [screenCells](std::string_view name) {
    return screenCells ? platform::Utf8Cells(name) : platform::Utf8Width(name);
  };
  size_t widest = 0;
  for (const std::string& name : shownNames) widest = std::max(widest, width(name));
  labels_.reserve(shownNames.size());
  for (const std::string& name : shownNames) {
    std::string label = "\n" + name;
    // With the names "id" and "name" the widest is 4, so "id" gets two spaces and its label reads
    // "id   | ".
    label.append(widest - width(name), ' ');
    label += " | ";
    labels_.push_back(std::move(label));
  }
}

void RecordLayout::AppendRecordLine(std::string& out, int64_t number) {
  // Twenty characters hold any int64_t, the longest being -9223372036854775808; to_chars writes no
  // terminator, so the end comes from its `ptr`.
  char digits[20];
  out += "\n-[ RECORD ";
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  out += " ]-";
}

namespace {

class ExpandedRecords : public RowWriter {
 public:
  ExpandedRecords(const std::vector<std::string>& shownNames, const OutputOptions& options,
                  std::ostream& out)
      : layout_(shownNames, options.screenCells), visible_(options.visible), out_(out) {}

  void Row(const std::vector<Column>& columns) override {
    record_.clear();
    layout_.AppendRecord(record_, ++count_, [&](std::string& text, size_t column) {
      if (IsNull(columns[column])) {
        text += "NULL";
      } else {
        AppendCellText(text, columns[column], visible_);
      }
    });
    out_.write(record_.data(), static_cast<std::streamsize>(record_.size()));
    // The first record is flushed at once so that it shows while later rows are still coming; End
    // flushes the rest.
    if (count_ == 1) out_.flush();
  }

  void End() override {
    if (count_ == 0) out_ << RecordLayout::kNoRows;
    out_.flush();
  }

 private:
  RecordLayout layout_;
  bool visible_;
  std::ostream& out_;
  int64_t count_ = 0;
  std::string record_;
};

}  // namespace

std::unique_ptr<RowWriter> StartExpandedRecords(const std::vector<std::string>& names,
                                                const OutputOptions& options, std::ostream& out) {
  // The names are escaped before the layout measures them, since the padding must fit what is
  // really shown.
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const std::string& name : names) {
    shown.emplace_back();
    AppendText(shown.back(), name, options.visible);
  }
  return std::make_unique<ExpandedRecords>(shown, options, out);
}

}  // namespace qob::shell
