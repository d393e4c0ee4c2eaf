// The aligned table: an empty line, the column names, a rule, one line per row, every
// column as wide as its widest cell plus three. With expanded output on "auto" it also
// measures the rows, and shows them as records when the table would not fit the terminal.

#include <algorithm>
#include <optional>

#include "platform/held_lines.h"
#include "platform/screen_cells.h"
#include "platform/tabwriter.h"
#include "platform/utf8.h"
#include "shell/expanded_records.h"
#include "shell/row_writer.h"
#include "shell/visible_text.h"

namespace qob::shell {
namespace {

class AlignedTable : public RowWriter {
 public:
  AlignedTable(const std::vector<std::string>& names, const OutputOptions& options,
               std::ostream& out)
      : out_(out),
        table_(
            out, 0, 3, ' ',
            options.screenCells ? platform::Widths::kScreenCells : platform::Widths::kCharacters),
        visible_(options.visible),
        screenCells_(options.screenCells),
        stop_(options.stop) {
    shownNames_.reserve(names.size());
    size_t longestCol = 0;
    for (const std::string& name : names) {
      shownNames_.emplace_back();
      AppendText(shownNames_.back(), name, visible_);
      longestCol = std::max(longestCol, shownNames_.back().size());
    }
    std::string line = "\n ";
    for (const std::string& name : shownNames_) (line += name) += '\t';
    table_.Write(line);
    // Every rule cell is as long as the longest name, whatever its own column's name.
    line = "\n ";
    for (size_t i = 0; i < names.size(); ++i) line.append(longestCol + 2, '-') += '\t';
    table_.Write(line);

    if (options.expanded == Expanded::kAuto && visible_ && options.terminalColumns > 0) {
      terminalColumns_ = static_cast<size_t>(options.terminalColumns);
      widths_.reserve(names.size());
      for (const std::string& name : shownNames_) {
        widths_.push_back(std::max(Width(name), longestCol + 2));
      }
    }
  }

  void Row(const std::vector<Column>& columns) override {
    rowResp_.assign("\n ");
    for (size_t i = 0; i < columns.size(); ++i) {
      const size_t cellBegin = rowResp_.size();
      if (IsNull(columns[i])) {
        rowResp_ += "NULL";
      } else {
        AppendCellText(rowResp_, columns[i], visible_);
      }
      if (terminalColumns_) {
        const std::string_view cell(rowResp_.data() + cellBegin, rowResp_.size() - cellBegin);
        widths_[i] = std::max(widths_[i], Width(cell));
      }
      rowResp_ += '\t';
    }
    if (terminalColumns_) {
      held_.Add(std::string_view(rowResp_).substr(1));  // without the line feed
    } else {
      table_.Write(rowResp_);
    }
  }

  void End() override {
    if (terminalColumns_ && TableWidth() > *terminalColumns_) {
      WriteHeldAsRecords();
      return;
    }
    // Each piece of held_ is let go once read, so that the rows are never held twice over.
    while (const std::optional<std::string_view> row = held_.Next()) {
      table_.Write("\n");
      table_.Write(*row);
    }
    table_.Flush(stop_);
  }

  // Every row goes into the tab writer or into held_ until End.
  bool HoldsRows() const override { return true; }

 private:
  size_t Width(std::string_view text) const {
    return screenCells_ ? platform::Utf8Cells(text) : platform::Utf8Width(text);
  }

  // The leading space, then every column with its padding.
  size_t TableWidth() const {
    size_t width = 1;
    for (size_t columnWidth : widths_) width += columnWidth + 3;
    return width;
  }

  // The held rows are escaped text, so a tab ends a cell.
  void WriteHeldAsRecords() {
    const RecordLayout layout(shownNames_, screenCells_);
    std::string record;
    int64_t row = 0;
    while (const std::optional<std::string_view> line = held_.Next()) {
      size_t at = 1;  // the row's leading space
      record.clear();
      layout.AppendRecord(record, ++row, [&](std::string& text, size_t) {
        const size_t tab = line->find('\t', at);
        text.append(line->substr(at, tab - at));
        at = tab + 1;
      });
      out_.write(record.data(), static_cast<std::streamsize>(record.size()));
      if (stop_ && stop_()) {
        out_.flush();
        return;
      }
    }
    if (row == 0) out_ << RecordLayout::kNoRows;
    out_.flush();
  }

  std::ostream& out_;
  platform::TabWriter table_;
  bool visible_;
  bool screenCells_;
  std::function<bool()> stop_;
  std::vector<std::string> shownNames_;
  std::string rowResp_;
  // Only with expanded output on "auto": the terminal's width, every column's width so
  // far and the rows, held until the choice can be made.
  std::optional<size_t> terminalColumns_;
  std::vector<size_t> widths_;
  // The rows, each as its line without the line feed.
  platform::HeldLines held_;
};

}  // namespace

std::unique_ptr<RowWriter> StartAlignedTable(const std::vector<std::string>& names,
                                             const OutputOptions& options, std::ostream& out) {
  return std::make_unique<AlignedTable>(names, options, out);
}

}  // namespace qob::shell
