/*
 * Gives each column of a result a typed holder and turns what a scan left there into text.
 * ColumnsFor picks a rule and an empty holder by type name, ScanTargetsOf hands out the holders'
 * addresses for the scan to fill, and IsNull and AppendCellText read the same holders back. The
 * rule is kept beside the holder because several rules share one C++ type, so the type alone does
 * not settle how a value prints. ReleaseBytes belongs between reading one row and fetching the
 * next.
 */
#include "shell/cells.h"

#include <string_view>

#include "absl/time/civil_time.h"
#include "platform/float_text.h"
#include "platform/numbers.h"
#include "platform/time_text.h"
#include "shell/visible_text.h"

namespace qob::shell {
namespace {

using platform::AppendInteger;

struct TypeEntry {
  std::string_view databaseTypeName;
  CellRule rule;
};

// Names match exactly, case included, and one that is not listed makes ColumnsFor fail for the
// whole result. A new rule also needs a holder in EmptyHolderFor and, if it prints differently, a
// branch in the AppendValueText for that holder's type.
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

Holder EmptyHolderFor(CellRule rule) {
  switch (rule) {
    case CellRule::kBool:
      return std::optional<bool>();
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

void AppendValueText(std::string& out, CellRule, bool value, bool) {
  out += value ? "true" : "false";
}

void AppendValueText(std::string& out, CellRule rule, int64_t value, bool) {
  if (rule == CellRule::kUnsigned) {
    // The cast restores the unsigned number from the same bits: a held -1 prints as
    // 18446744073709551615.
    AppendInteger(out, static_cast<uint64_t>(value));
  } else {
    AppendInteger(out, value);
  }
}

void AppendValueText(std::string& out, CellRule, double value, bool) {
  platform::AppendFloat(out, value);
}

void AppendValueText(std::string& out, CellRule, const std::string& value, bool visible) {
  AppendText(out, value, visible);
}

// Times are shown in the zone they carry.
void AppendValueText(std::string& out, CellRule rule, const sql::Time& value, bool) {
  if (rule == CellRule::kTimestamp) {
    platform::AppendFullTimeText(out, value.instant, value.zone);
    return;
  }
  // A kDate column gets the date alone, kTimeOfDay the clock alone, and kDateTime both with one
  // space between.
  const absl::CivilSecond civil = absl::ToCivilSecond(value.instant, value.zone);
  if (rule != CellRule::kTimeOfDay) platform::AppendDateText(out, civil);
  if (rule == CellRule::kDateTime) out += ' ';
  if (rule != CellRule::kDate) platform::AppendClockText(out, civil);
}

void AppendValueText(std::string& out, CellRule, std::string_view bytes, bool) {
  out += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    // Without the cast a byte of 0xFF could print as -1 where char is signed; with it the text is
    // 255.
    AppendInteger(out, static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
}

}  // namespace

sql::Result<std::vector<Column>> ColumnsFor(const std::vector<sql::ColumnType>& columnTypes) {
  std::vector<Column> columns;
  columns.reserve(columnTypes.size());
  for (const sql::ColumnType& columnType : columnTypes) {
    const std::optional<CellRule> rule = RuleFor(columnType.databaseTypeName);
    if (!rule) return sql::Error("unsupported type: " + columnType.databaseTypeName);
    columns.push_back(Column{*rule, EmptyHolderFor(*rule)});
  }
  return columns;
}

std::vector<sql::ScanTarget> ScanTargetsOf(std::vector<Column>& columns) {
  std::vector<sql::ScanTarget> targets;
  targets.reserve(columns.size());
  for (Column& column : columns) {
    // The pointer goes to the alternative that the variant holds now, so `holder` must keep that
    // alternative while the target is in use.
    targets.push_back(
        std::visit([](auto& holder) { return sql::ScanTarget(&holder); }, column.holder));
  }
  return targets;
}

bool IsNull(const Column& column) {
  return std::visit([](const auto& value) { return !value.has_value(); }, column.holder);
}

void AppendCellText(std::string& out, const Column& column, bool visible) {
  std::visit(
      [&](const auto& value) {
        // A NULL appends nothing and so looks like an empty text; callers that must tell them
        // apart ask IsNull first.
        if (value) AppendValueText(out, column.rule, *value, visible);
      },
      column.holder);
}

void ReleaseBytes(std::vector<Column>& columns) {
  for (Column& column : columns) {
    if (auto* bytes = std::get_if<sql::RawBytes>(&column.holder)) bytes->reset();
  }
}

}  // namespace qob::shell
