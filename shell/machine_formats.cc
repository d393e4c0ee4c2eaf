// Rows for other programs: CSV (RFC 4180, a header line, NULL as an empty unquoted field),
// TSV (a header line, tabs, line breaks and backslashes escaped, NULL as \N) and JSON
// lines (one object per row, keyed by column name). Each row is written as it comes.

#include <charconv>
#include <cmath>
#include <cstdint>

#include "absl/strings/escaping.h"
#include "absl/time/civil_time.h"
#include "platform/float_text.h"
#include "platform/time_text.h"
#include "platform/utf8.h"
#include "shell/row_writer.h"
#include "shell/visible_text.h"

namespace qob::shell {
namespace {

// ---- CSV ----------------------------------------------------------------------------------

// An empty text is quoted so that it differs from NULL.
void AppendCsvField(std::string& line, std::string_view text) {
  if (!text.empty() && text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// ---- TSV ----------------------------------------------------------------------------------

void AppendTsvField(std::string& line, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
}

// ---- JSON ---------------------------------------------------------------------------------

constexpr char kHexDigits[] = "0123456789abcdef";

// Every control character, DEL and the C1 controls are escaped, so that a line is safe
// on a terminal as well; bytes that are not UTF-8 become U+FFFD, since JSON text is UTF-8.
void AppendJsonString(std::string& line, std::string_view text) {
  line += '"';
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t length = c < 0x80 ? 1 : platform::Utf8SequenceLength(text, at);
    if (length == 0) {
      line += "\\ufffd";
      at += 1;
      continue;
    }
    const bool c1Control =
        length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    const unsigned code = c1Control ? static_cast<unsigned char>(text[at + 1]) : c;
    if (c == '"' || c == '\\') {
      (line += '\\') += static_cast<char>(c);
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c < 0x20 || c == 0x7F || c1Control) {
      line += "\\u00";
      line += kHexDigits[code >> 4];
      line += kHexDigits[code & 0xF];
    } else {
      line.append(text, at, length);
    }
    at += length;
  }
  line += '"';
}

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// RFC 3339 in the zone the value carries: "2024-03-05T14:07:09.5+01:00".
void AppendRfc3339(std::string& out, const sql::Time& value) {
  const absl::TimeZone::CivilInfo info = value.zone.At(value.instant);
  platform::AppendDateText(out, info.cs);
  out += 'T';
  platform::AppendClockText(out, info.cs);
  if (int64_t nanos = absl::ToInt64Nanoseconds(info.subsecond); nanos > 0) {
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, nanos + 1000000000).ptr;
    std::string_view fraction(digits + 1, end - digits - 1);
    while (fraction.back() == '0') fraction.remove_suffix(1);
    (out += '.') += fraction;
  }
  const int offsetMinutes = info.offset / 60;
  out += offsetMinutes < 0 ? '-' : '+';
  AppendTwoDigits(out, std::abs(offsetMinutes) / 60);
  out += ':';
  AppendTwoDigits(out, std::abs(offsetMinutes) % 60);
}

// ---- The writers ---------------------------------------------------------------------------

class MachineRows : public RowWriter {
 public:
  MachineRows(const OutputOptions& options, std::ostream& out)
      : format_(options.format), visible_(options.visible), out_(out) {}

  void Header(const std::vector<std::string>& names) {
    names_ = names;
    if (format_ == Format::kJson) return;
    line_.clear();
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line_ += Separator();
      AppendField(names[i]);
    }
    EndLine();
  }

  void Row(const std::vector<Column>& columns) override {
    line_.clear();
    if (format_ == Format::kJson) {
      AppendJsonRow(columns);
    } else {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line_ += Separator();
        if (IsNull(columns[i])) {
          if (format_ == Format::kTsv) line_ += "\\N";
          continue;
        }
        text_.clear();
        AppendCellText(text_, columns[i], false);
        AppendField(text_);
      }
    }
    EndLine();
    if (++count_ == 1) out_.flush();
  }

  void End() override { out_.flush(); }

 private:
  char Separator() const { return format_ == Format::kCsv ? ',' : '\t'; }

  // On a terminal control characters are shown as escapes before the format's own
  // quoting or escaping applies.
  void AppendField(std::string_view text) {
    if (visible_) {
      shown_.clear();
      AppendVisible(shown_, text);
      text = shown_;
    }
    if (format_ == Format::kCsv) {
      AppendCsvField(line_, text);
    } else {
      AppendTsvField(line_, text);
    }
  }

  void AppendJsonRow(const std::vector<Column>& columns) {
    line_ += '{';
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line_ += ',';
      AppendJsonString(line_, names_[i]);
      line_ += ':';
      AppendJsonValue(columns[i]);
    }
    line_ += '}';
  }

  void AppendJsonValue(const Column& column) {
    if (IsNull(column)) {
      line_ += "null";
      return;
    }
    switch (column.rule) {
      case CellRule::kBool:
      case CellRule::kSigned:
      case CellRule::kUnsigned:
        AppendCellText(line_, column, false);
        return;
      case CellRule::kFloat:
        // NaN and the infinities have no JSON number.
        if (std::isfinite(*std::get<std::optional<double>>(column.holder))) {
          AppendCellText(line_, column, false);
          return;
        }
        break;
      case CellRule::kDateTime:
      case CellRule::kTimestamp:
        text_.clear();
        AppendRfc3339(text_, *std::get<std::optional<sql::Time>>(column.holder));
        AppendJsonString(line_, text_);
        return;
      case CellRule::kBytes: {
        const std::string_view bytes = **std::get_if<sql::RawBytes>(&column.holder);
        absl::Base64Escape(absl::string_view(bytes.data(), bytes.size()), &text_);
      }
        AppendJsonString(line_, text_);
        return;
      case CellRule::kText:
      case CellRule::kDate:
      case CellRule::kTimeOfDay:
        break;
    }
    text_.clear();
    AppendCellText(text_, column, false);
    AppendJsonString(line_, text_);
  }

  void EndLine() {
    line_ += format_ == Format::kCsv ? "\r\n" : "\n";
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  }

  Format format_;
  bool visible_;
  std::ostream& out_;
  std::vector<std::string> names_;
  int64_t count_ = 0;
  // Reused for every row: no allocation per value once they have grown.
  std::string line_;
  std::string text_;
  std::string shown_;
};

}  // namespace

std::unique_ptr<RowWriter> StartMachineRows(const std::vector<std::string>& names,
                                            const OutputOptions& options, std::ostream& out) {
  auto rows = std::make_unique<MachineRows>(options, out);
  rows->Header(names);
  return rows;
}

}  // namespace qob::shell
