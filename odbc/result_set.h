#pragma once
// The rows a statement hands out: a query's rows from the server, or rows held in client
// memory (a static cursor, a result read ahead so that another statement may use the
// session, type information, catalog answers).

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <deque>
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

// A column of type `typeName` ("INT64", "STRING") with an optional length; text and bytes
// without one report `longSize`.
Column DescribeColumn(std::string name, std::string_view typeName,
                      std::optional<int64_t> length = std::nullopt,
                      SQLULEN longSize = kDefaultLongSize);

using Row = std::vector<sql::Value>;

// What a row held in memory costs, in bytes.
size_t HeldBytes(const Row& row);

// Reads the rows `rows` still has into `into`, adding their cost to `bytes`, until the end
// (true), or until `bytes` has passed `byteLimit` or `into` holds `rowLimit` rows (false).
// A failure of the stream is the result's error.
sql::Result<bool> ReadRows(sql::Rows& rows, size_t width, std::deque<Row>& into, size_t& bytes,
                           size_t byteLimit, size_t rowLimit = SIZE_MAX);

class TableResult;

class ResultSet {
 public:
  virtual ~ResultSet() = default;

  const std::vector<Column>& columns() const { return columns_; }

  // Moves to the next row: true on a row, false after the last one.
  virtual sql::Result<bool> Next() = 0;
  // Lets go of what the rows still hold on the server when no more are wanted; the
  // columns stay described.
  virtual void Finish() {}
  // Whether rows are still to come from the server: the result then holds the session.
  virtual bool streaming() const { return false; }
  // Reads what is still to come from the server into client memory, so that the session
  // is free; gives false when `byteLimit` stopped it first (the rows read so far stay
  // held, and the rest still comes from the server).
  virtual bool HoldRest(size_t /*byteLimit*/) { return true; }
  // The rows as a table that can be positioned, when they are all in memory.
  virtual TableResult* table() { return nullptr; }

  // A column of the current row.
  const sql::Value& value(size_t column) const { return (*row_)[column]; }

 protected:
  std::vector<Column> columns_;
  const Row* row_ = nullptr;
};

// The rows of a query, read one at a time into values that are reused from row to row;
// rows read ahead of their turn wait in memory.
class QueryResult final : public ResultSet {
 public:
  static sql::Result<std::unique_ptr<QueryResult>> Open(sql::Rows rows, SQLULEN longSize);
  sql::Result<bool> Next() override;
  void Finish() override;
  bool streaming() const override { return !streamDone_; }
  bool HoldRest(size_t byteLimit) override;

  // Every row, up to `rowLimit`, as a table; fails when the rows would take more than
  // `byteLimit` (a null result) or the stream fails.
  sql::Result<std::unique_ptr<TableResult>> IntoTable(size_t byteLimit, size_t rowLimit);

 private:
  explicit QueryResult(sql::Rows rows) : rows_(std::move(rows)) {}

  sql::Rows rows_;
  Row values_;
  std::vector<sql::ScanTarget> targets_;
  std::deque<Row> ahead_;
  size_t aheadBytes_ = 0;
  bool streamDone_ = false;
  sql::Error streamError_;  // met while reading ahead; reported after the rows before it
};

// Rows held in memory, in order, with a position that can be set.
class TableResult final : public ResultSet {
 public:
  TableResult(std::vector<Column> columns, std::deque<Row> rows);
  sql::Result<bool> Next() override;
  TableResult* table() override { return this; }

  size_t size() const { return rows_.size(); }
  // The next Next gives row `index` (0-based).
  void Seek(size_t index) { next_ = index; }

 private:
  std::deque<Row> rows_;
  size_t next_ = 0;
};

}  // namespace qob::odbc
