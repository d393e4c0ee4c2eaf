#pragma once
// The row set of one query: the responses of its stream, decoded a batch at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/detail/query_stream.h"
#include "odbc.pb.h"
#include "sql/driver.h"

namespace qob {

using RowList = google::protobuf::RepeatedPtrField<odbc::v1::row>;

// One decoded batch: the rows of the current response as a table of column values.
class resultSet {
 public:
  std::vector<std::string> columnNames;  // fixed by the first response

  // Replaces the rows with those of `set`, each column decoded by the `column_type` of
  // `schema`. Every row gets one value per column name: columns the row lacks, or that
  // the schema does not type, are NULL; columns beyond the names are ignored. Text and
  // byte columns may be taken out of `set`: what it holds afterwards is only good for
  // parsing the next response into.
  void BuildNextResultSet(const odbc::v1::schema& schema, RowList& set);

  size_t RowCount() const { return rowCount_; }
  std::span<sql::Value> Row(size_t i) {
    return {values_.data() + i * columnNames.size(), columnNames.size()};
  }

 private:
  // Row-major, rowCount_ × columnNames.size(); the storage is reused from batch to batch.
  std::vector<sql::Value> values_;
  size_t rowCount_ = 0;
};

// The first batch of a row set: column names from `schema` ("table.column" when it names
// a table), then its rows.
resultSet buildResultSet(const odbc::v1::schema& schema, RowList& set);

// Refuses what the server claims beyond what its bytes can carry: column names that
// would take more than 64 MiB, a batch of more values than half the bytes it came in
// (every column of a row takes two bytes at least) with some slack for rows that leave
// out their last columns. Gives "malformed response from server: ..." then.
sql::Error CheckColumnNames(const odbc::v1::schema& schema);
sql::Error CheckBatchSize(size_t rows, size_t width, size_t wireBytes);

// The rows end at the end of the stream. A stream that ends in an error (broken, cut
// off, cancelled, past its deadline, a response that does not parse or is out of
// proportion) gives that error from Next after the rows received before it.
class Rows final : public sql::driver::Rows {
 public:
  // The connection's part in closing: told whether the current batch was the last one.
  using CloseAction = std::function<sql::Error(bool done)>;

  // `first` is the response the stream received last.
  Rows(std::shared_ptr<QueryStream> stream, odbc::v1::QueryResponse first, CloseAction onClose);

  std::vector<std::string> Columns() override;
  sql::Error Next(std::span<sql::Value> dest) override;
  bool HasNextResultSet() override;
  sql::Error NextResultSet() override;
  sql::Error Close() override;

  std::string ColumnTypeDatabaseTypeName(int index) override;
  sql::ScanType ColumnTypeScanType(int index) override;
  std::optional<int64_t> ColumnTypeLength(int index) override;
  std::optional<bool> ColumnTypeNullable(int index) override;

 private:
  // The first response's type code of column `index`, if it has one.
  std::optional<int32_t> TypeCode(int index) const;

  std::shared_ptr<QueryStream> streamRecv;
  std::unique_ptr<odbc::v1::schema> schema;  // of the first response; null when it had none
  resultSet set;
  // A response received but not yet decoded. The message itself is kept between batches
  // so that receiving reuses its storage.
  odbc::v1::QueryResponse nextSet;
  bool haveNextSet_ = false;
  std::atomic<int32_t> setPos{0};
  CloseAction close;
  bool done = false;
  sql::Error failed_;  // how the stream ended, when not cleanly
};

}  // namespace qob
