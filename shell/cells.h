#pragma once
// One holder per column, chosen by the column's database type name, and the text each
// kind of value shows as.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sql/sql.h"

namespace qob::shell {

// How a non-NULL value becomes text.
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

// Unsigned columns arrive as the signed number with the same bits; the bytes of a byte
// array live in the driver's memory only until the next row is fetched.
using Holder = std::variant<std::optional<bool>, std::optional<int64_t>, std::optional<double>,
                            std::optional<std::string>, std::optional<sql::Time>, sql::RawBytes>;

struct Column {
  CellRule rule;
  Holder holder;
};

// The holders for `columnTypes`, made once per query. A type without one gives the error
// "unsupported type: " with its name.
sql::Result<std::vector<Column>> ColumnsFor(const std::vector<sql::ColumnType>& columnTypes);

// Where a scan stores each column: its holder. Valid as long as `columns` is not resized.
std::vector<sql::ScanTarget> ScanTargetsOf(std::vector<Column>& columns);

bool IsNull(const Column& column);

// Appends the text of a non-NULL value, the same in every format that shows text:
// decimal numbers, the shortest float text, true/false, times in the zone they carry,
// bytes as "[104 105]". Text values go through AppendVisible when `visible`.
void AppendCellText(std::string& out, const Column& column, bool visible);

// Forgets the driver's bytes before the next row is fetched.
void ReleaseBytes(std::vector<Column>& columns);

}  // namespace qob::shell
