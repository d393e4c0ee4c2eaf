#include "odbc/result_set.h"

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

}  // namespace

Column DescribeColumn(std::string name, std::string_view typeName, std::optional<int64_t> length) {
  const TypeInfo& type = TypeNamed(typeName, length);
  return Column{std::move(name), {}, &type, ColumnSize(type, length)};
}

sql::Result<std::unique_ptr<ResultSet>> QueryResult::Open(sql::Rows rows) {
  sql::Result<std::vector<sql::ColumnType>> types = rows.ColumnTypes();
  if (!types.ok()) return types.error();
  std::unique_ptr<QueryResult> result(new QueryResult(std::move(rows)));
  const std::string prefix = SharedTablePrefix(*types);
  for (sql::ColumnType& type : *types) {
    std::string name = type.name.substr(prefix.size());
    Column column = DescribeColumn(std::move(name), type.databaseTypeName, type.length);
    if (!prefix.empty()) column.table = prefix.substr(0, prefix.size() - 1);
    result->columns_.push_back(std::move(column));
  }
  result->values_.resize(result->columns_.size());
  for (sql::Value& value : result->values_) result->targets_.emplace_back(&value);
  result->row_ = &result->values_;
  return std::unique_ptr<ResultSet>(std::move(result));
}

sql::Result<bool> QueryResult::Next() {
  if (!rows_.Next()) {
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
}

TableResult::TableResult(std::vector<Column> columns, std::vector<std::vector<sql::Value>> rows)
    : rows_(std::move(rows)) {
  columns_ = std::move(columns);
}

sql::Result<bool> TableResult::Next() {
  if (next_ >= rows_.size()) return false;
  row_ = &rows_[next_++];
  return true;
}

}  // namespace qob::odbc
