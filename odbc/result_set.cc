#include "odbc/result_set.h"

#include <utility>
#include <variant>

namespace qob::odbc {
namespace {

// The driver names the columns of a query on one table "table.column". An application
// asks for the column's own name and the table apart (SQL_DESC_NAME, SQL_DESC_TABLE_NAME),
// so a prefix that every column shares is taken off again.
std::string SharedTablePrefix(const std::vector<sql::ColumnType>& types) {
  if (types.empty()) return {};
  const size_t dot = types[0].name.find('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string prefix = types[0].name.substr(0, dot + 1);
  for (const sql::ColumnType& type : types) {
    if (!type.name.starts_with(prefix) || type.name.size() == prefix.size()) return {};
  }
  return prefix;
}

std::vector<sql::ScanTarget> TargetsOf(Row& row) {
  std::vector<sql::ScanTarget> targets;
  targets.reserve(row.size());
  for (sql::Value& value : row) targets.emplace_back(&value);
  return targets;
}

}  // namespace

Column DescribeColumn(std::string name, std::string_view typeName, std::optional<int64_t> length,
                      SQLULEN longSize) {
  const TypeInfo& type = TypeNamed(typeName, length);
  return Column{std::move(name), {}, &type, ColumnSize(type, length, longSize)};
}

size_t HeldBytes(const Row& row) {
  size_t bytes = sizeof(Row) + row.capacity() * sizeof(sql::Value);
  for (const sql::Value& value : row) {
    if (const auto* text = std::get_if<std::string>(&value)) bytes += text->capacity();
    if (const auto* data = std::get_if<sql::Bytes>(&value)) bytes += data->data.capacity();
  }
  return bytes;
}

sql::Result<bool> ReadRows(sql::Rows& rows, size_t width, std::deque<Row>& into, size_t& bytes,
                           size_t byteLimit, size_t rowLimit) {
  while (bytes <= byteLimit && into.size() < rowLimit) {
    if (!rows.Next()) {
      if (sql::Error err = rows.Err()) return err;
      return true;
    }
    Row& row = into.emplace_back(width);
    const std::vector<sql::ScanTarget> targets = TargetsOf(row);
    if (sql::Error err = rows.Scan(std::span<const sql::ScanTarget>(targets))) return err;
    bytes += HeldBytes(row);
  }
  return false;
}

sql::Result<std::unique_ptr<QueryResult>> QueryResult::Open(sql::Rows rows, SQLULEN longSize) {
  sql::Result<std::vector<sql::ColumnType>> types = rows.ColumnTypes();
  if (!types.ok()) return types.error();
  std::unique_ptr<QueryResult> result(new QueryResult(std::move(rows)));
  const std::string prefix = SharedTablePrefix(*types);
  for (sql::ColumnType& type : *types) {
    std::string name = type.name.substr(prefix.size());
    Column column = DescribeColumn(std::move(name), type.databaseTypeName, type.length, longSize);
    if (!prefix.empty()) column.table = prefix.substr(0, prefix.size() - 1);
    result->columns_.push_back(std::move(column));
  }
  result->values_.resize(result->columns_.size());
  result->targets_ = TargetsOf(result->values_);
  result->row_ = &result->values_;
  return result;
}

sql::Result<bool> QueryResult::Next() {
  if (!ahead_.empty()) {
    // Value by value, so that the current row stays where the scan targets point.
    Row& next = ahead_.front();
    aheadBytes_ -= HeldBytes(next);
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = std::move(next[i]);
    ahead_.pop_front();
    return true;
  }
  if (streamDone_) {
    if (sql::Error err = std::exchange(streamError_, {})) return err;
    return false;
  }
  if (!rows_.Next()) {
    streamDone_ = true;
    if (sql::Error err = rows_.Err()) return err;
    return false;
  }
  if (sql::Error err = rows_.Scan(std::span<const sql::ScanTarget>(targets_))) return err;
  return true;
}

void QueryResult::Finish() {
  // A query given up early is dropped on the server; what that reports changes nothing
  // for the caller, who has all the rows it asked for.
  static_cast<void>(rows_.Close());
  ahead_.clear();
  aheadBytes_ = 0;
  streamDone_ = true;
}

bool QueryResult::HoldRest(size_t byteLimit) {
  if (streamDone_) return true;
  sql::Result<bool> all = ReadRows(rows_, values_.size(), ahead_, aheadBytes_, byteLimit);
  if (all.ok() && !*all) return false;
  // A failure comes to the application where it came in the rows, after those before it.
  if (!all.ok()) streamError_ = all.error();
  streamDone_ = true;
  static_cast<void>(rows_.Close());  // done already; a failed stream is closed for good
  return true;
}

sql::Result<std::unique_ptr<TableResult>> QueryResult::IntoTable(size_t byteLimit,
                                                                 size_t rowLimit) {
  sql::Result<bool> all = ReadRows(rows_, values_.size(), ahead_, aheadBytes_, byteLimit, rowLimit);
  static_cast<void>(rows_.Close());  // what is left past `rowLimit` is not wanted
  streamDone_ = true;
  if (!all.ok()) return all.error();
  if (!*all && ahead_.size() < rowLimit) return std::unique_ptr<TableResult>();
  return std::make_unique<TableResult>(columns_, std::move(ahead_));
}

TableResult::TableResult(std::vector<Column> columns, std::deque<Row> rows)
    : rows_(std::move(rows)) {
  columns_ = std::move(columns);
}

sql::Result<bool> TableResult::Next() {
  if (next_ >= rows_.size()) return false;
  row_ = &rows_[next_++];
  return true;
}

}  // namespace qob::odbc
