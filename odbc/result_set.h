#pragma once
// The rows a statement hands out: a query's rows from the server, or a table the driver
// made itself (type information, catalog answers).

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/types.h"
#include "sql/rows.h"

namespace qob::odbc {

struct Column {
  std::string name;
  std::string table;  // empty when not known
  const TypeInfo* type = nullptr;
  SQLULEN size = 0;
  SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
};

// A column of type `typeName` ("INT64", "STRING") with an optional length.
Column DescribeColumn(std::string name, std::string_view typeName,
                      std::optional<int64_t> length = std::nullopt);

class ResultSet {
 public:
  virtual ~ResultSet() = default;

  const std::vector<Column>& columns() const { return columns_; }

  // Moves to the next row: true on a row, false after the last one.
  virtual sql::Result<bool> Next() = 0;
  // Lets go of what the rows still hold on the server when no more are wanted; the
  // columns stay described.
  virtual void Finish() {}
  // A column of the current row.
  const sql::Value& value(size_t column) const { return (*row_)[column]; }

 protected:
  std::vector<Column> columns_;
  const std::vector<sql::Value>* row_ = nullptr;
};

// The rows of a query, read one at a time into values that are reused from row to row.
class QueryResult final : public ResultSet {
 public:
  static sql::Result<std::unique_ptr<ResultSet>> Open(sql::Rows rows);
  sql::Result<bool> Next() override;
  void Finish() override;

 private:
  explicit QueryResult(sql::Rows rows) : rows_(std::move(rows)) {}

  sql::Rows rows_;
  std::vector<sql::Value> values_;
  std::vector<sql::ScanTarget> targets_;
};

// Rows held in memory.
class TableResult final : public ResultSet {
 public:
  TableResult(std::vector<Column> columns, std::vector<std::vector<sql::Value>> rows);
  sql::Result<bool> Next() override;

 private:
  std::vector<std::vector<sql::Value>> rows_;
  size_t next_ = 0;
};

}  // namespace qob::odbc
