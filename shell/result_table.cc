#include "shell/result_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "absl/time/civil_time.h"
#include "platform/float_text.h"
#include "platform/tabwriter.h"
#include "platform/time_text.h"

namespace shell {
namespace {

// How a non-NULL value becomes cell text.
enum class CellRule {
  kBool,
  kSigned,
  kUnsigned,
  kFloat,
  kText,
  kDate,
  kTimeOfDay,
  kDateTime,
  kTimestamp,
  kBytes
};

struct TypeEntry {
  std::string_view databaseTypeName;
  CellRule rule;
};

constexpr TypeEntry kTypeTable[] = {
    {"BOOL", CellRule::kBool},           {"INT8", CellRule::kSigned},
    {"INT16", CellRule::kSigned},        {"INT32", CellRule::kSigned},
    {"INT64", CellRule::kSigned},        {"UINT8", CellRule::kUnsigned},
    {"UINT16", CellRule::kUnsigned},     {"UINT32", CellRule::kUnsigned},
    {"UINT64", CellRule::kUnsigned},     {"FLOAT32", CellRule::kFloat},
    {"FLOAT64", CellRule::kFloat},       {"STRING", CellRule::kText},
    {"UUID", CellRule::kText},           {"DATE", CellRule::kDate},
    {"TIME", CellRule::kTimeOfDay},      {"DATETIME", CellRule::kDateTime},
    {"TIMESTAMP", CellRule::kTimestamp}, {"BYTEARRAY", CellRule::kBytes},
};

std::optional<CellRule> RuleFor(std::string_view databaseTypeName) {
  for (const TypeEntry& entry : kTypeTable) {
    if (entry.databaseTypeName == databaseTypeName) return entry.rule;
  }
  return std::nullopt;
}

using Holder = std::variant<std::optional<bool>, std::optional<int64_t>, std::optional<double>,
                            std::optional<std::string>, std::optional<sql::Time>, sql::RawBytes>;

Holder EmptyHolderFor(CellRule rule) {
  switch (rule) {
    case CellRule::kBool:
      return std::optional<bool>();
    // Unsigned columns arrive as the signed number with the same bits.
    case CellRule::kSigned:
    case CellRule::kUnsigned:
      return std::optional<int64_t>();
    case CellRule::kFloat:
      return std::optional<double>();
    case CellRule::kText:
      return std::optional<std::string>();
    case CellRule::kDate:
    case CellRule::kTimeOfDay:
    case CellRule::kDateTime:
    case CellRule::kTimestamp:
      return std::optional<sql::Time>();
    case CellRule::kBytes:
      return sql::RawBytes();
  }
  return std::optional<std::string>();
}

struct Column {
  CellRule rule;
  Holder holder;
};

void AppendValueText(std::string& out, CellRule, bool value) { out += value ? "true" : "false"; }

template <class Integer>
void AppendInteger(std::string& out, Integer value) {
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void AppendValueText(std::string& out, CellRule rule, int64_t value) {
  if (rule == CellRule::kUnsigned) {
    AppendInteger(out, static_cast<uint64_t>(value));
  } else {
    AppendInteger(out, value);
  }
}

void AppendValueText(std::string& out, CellRule, double value) {
  platform::AppendFloat(out, value);
}

void AppendValueText(std::string& out, CellRule, const std::string& value) { out += value; }

// Times are shown in the zone they carry.
void AppendValueText(std::string& out, CellRule rule, const sql::Time& value) {
  if (rule == CellRule::kTimestamp) {
    platform::AppendFullTimeText(out, value.instant, value.zone);
    return;
  }
  const absl::CivilSecond civil = absl::ToCivilSecond(value.instant, value.zone);
  if (rule != CellRule::kTimeOfDay) platform::AppendDateText(out, civil);
  if (rule == CellRule::kDateTime) out += ' ';
  if (rule != CellRule::kDate) platform::AppendClockText(out, civil);
}

void AppendValueText(std::string& out, CellRule, std::string_view bytes) {
  out += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    AppendInteger(out, static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
}

void AppendCell(std::string& rowResp, Column& column) {
  std::visit(
      [&](const auto& value) {
        if (value) {
          AppendValueText(rowResp, column.rule, *value);
        } else {
          rowResp += "NULL";
        }
      },
      column.holder);
  rowResp += '\t';
  // The bytes live in the driver's memory only until the next row is fetched.
  if (auto* bytes = std::get_if<sql::RawBytes>(&column.holder)) bytes->reset();
}

// Fills each "%v" of `format` with the next of `values`. The values are copied, not read
// as formats, so a percent sign inside a name stays as it is.
std::string Fill(std::string_view format, const std::vector<std::string>& values) {
  std::string line;
  auto value = values.begin();
  for (size_t at = 0; at < format.size();) {
    if (format.compare(at, 2, "%v") == 0 && value != values.end()) {
      line += *value++;
      at += 2;
    } else {
      line += format[at++];
    }
  }
  return line;
}

template <class T>
std::vector<T> ValueOrEmpty(sql::Result<std::vector<T>> result) {
  return result.ok() ? std::move(result).value() : std::vector<T>();
}

}  // namespace

sql::Error WriteResultTable(sql::Rows& rows, std::ostream& out) {
  const std::vector<std::string> columns = ValueOrEmpty(rows.Columns());
  const std::vector<sql::ColumnType> columnTypes = ValueOrEmpty(rows.ColumnTypes());

  // The holders come first: a type without one must be found before any text is out.
  std::vector<Column> tmpScan;
  tmpScan.reserve(columnTypes.size());
  for (const sql::ColumnType& columnType : columnTypes) {
    const std::optional<CellRule> rule = RuleFor(columnType.databaseTypeName);
    if (!rule) return sql::Error("unsupported type: " + columnType.databaseTypeName);
    tmpScan.push_back(Column{*rule, EmptyHolderFor(*rule)});
  }
  std::vector<sql::ScanTarget> targets;
  targets.reserve(tmpScan.size());
  for (Column& column : tmpScan) {
    targets.push_back(
        std::visit([](auto& holder) { return sql::ScanTarget(&holder); }, column.holder));
  }

  std::string fmtStr = "\n ";
  std::vector<std::string> colInt;
  size_t longestCol = 0;
  for (const std::string& name : columns) {
    fmtStr += "%v\t";
    colInt.push_back(name);
    longestCol = std::max(longestCol, name.size());
  }
  // Every rule cell is as long as the longest name, whatever its own column's name.
  const std::vector<std::string> colHeader(columns.size(), std::string(longestCol + 2, '-'));

  platform::TabWriter table(out, 0, 3, ' ');
  table.Write(Fill(fmtStr, colInt));
  table.Write(Fill(fmtStr, colHeader));

  std::string rowResp;
  while (rows.Next()) {
    // A failed scan leaves the holders as it left them; the row is shown from them.
    (void)rows.Scan(std::span<const sql::ScanTarget>(targets));
    rowResp.assign("\n ");
    for (Column& column : tmpScan) AppendCell(rowResp, column);
    table.Write(rowResp);
  }
  table.Flush();
  return {};
}

}  // namespace shell
