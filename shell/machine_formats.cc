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

// What the three writers share: a line built in a buffer reused for every row (no
// allocation per value once it has grown), written whole, and flushed after the first row
// so that it shows at once.
class LineRows : public RowWriter {
 public:
  void End() override { out_.flush(); }

 protected:
  LineRows(const OutputOptions& options, std::ostream& out)
      : visible_(options.visible), out_(out) {}

  // On a terminal control characters are shown as escapes before the format's own
  // quoting or escaping applies.
  std::string_view Shown(std::string_view text) {
    if (!visible_) return text;
    shown_.clear();
    AppendVisible(shown_, text);
    return shown_;
  }

  void WriteLine(std::string_view ending, bool isRow) {
    line_ += ending;
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    if (isRow && ++rows_ == 1) out_.flush();
  }

  std::string line_;
  std::string text_;

 private:
  bool visible_;
  std::ostream& out_;
  int64_t rows_ = 0;
  std::string shown_;
};

// CSV and TSV: a header line, then one line a row with the fields between separators.
struct Delimited {
  char separator;
  std::string_view null;  // the field of a NULL
  std::string_view lineEnd;
  void (*appendField)(std::string& line, std::string_view text);
};

constexpr Delimited kCsv{',', "", "\r\n", AppendCsvField};
constexpr Delimited kTsv{'\t', "\\N", "\n", AppendTsvField};

class DelimitedRows final : public LineRows {
 public:
  DelimitedRows(const Delimited& dialect, const std::vector<std::string>& names,
                const OutputOptions& options, std::ostream& out)
      : LineRows(options, out), dialect_(dialect) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line_ += dialect_.separator;
      dialect_.appendField(line_, Shown(names[i]));
    }
    WriteLine(dialect_.lineEnd, false);
  }

  void Row(const std::vector<Column>& columns) override {
    line_.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line_ += dialect_.separator;
      if (IsNull(columns[i])) {
        line_ += dialect_.null;
        continue;
      }
      text_.clear();
      AppendCellText(text_, columns[i], false);
      dialect_.appendField(line_, Shown(text_));
    }
    WriteLine(dialect_.lineEnd, true);
  }

 private:
  const Delimited& dialect_;
};

// JSON lines: one object a row, keyed by column name; no header.
class JsonRows final : public LineRows {
 public:
  JsonRows(const std::vector<std::string>& names, const OutputOptions& options, std::ostream& out)
      : LineRows(options, out), names_(names) {}

  void Row(const std::vector<Column>& columns) override {
    line_.clear();
    line_ += '{';
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line_ += ',';
      AppendJsonString(line_, names_[i]);
      line_ += ':';
      AppendValue(columns[i]);
    }
    line_ += '}';
    WriteLine("\n", true);
  }

 private:
  void AppendValue(const Column& column) {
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

  const std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<RowWriter> StartMachineRows(const std::vector<std::string>& names,
                                            const OutputOptions& options, std::ostream& out) {
  switch (options.format) {
    case Format::kJson:
      return std::make_unique<JsonRows>(names, options, out);
    case Format::kTsv:
      return std::make_unique<DelimitedRows>(kTsv, names, options, out);
    case Format::kCsv:
    case Format::kAligned:  // not a machine format; StartRows never asks for it
      break;
  }
  return std::make_unique<DelimitedRows>(kCsv, names, options, out);
}

}  // namespace qob::shell
