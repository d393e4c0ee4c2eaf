#include "driver/detail/rows.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "driver/detail/bitmap.h"
#include "driver/detail/columns.h"
#include "driver/detail/datatypes.h"

namespace qob {

namespace {

// A short or empty bitmap marks nothing. The range is checked here and the bit read
// unchecked: this runs for every column of every row, and the checked lookup hands back
// an error handle each time that nobody needs once the range is known to be good.
bool IsNull(std::string_view bitmap, int column) {
  const auto i = static_cast<size_t>(column);
  return i < bitmap.size() * 8 && BitAt(bitmap, i);
}

// Text and byte columns trade buffers with the string the slot already holds, when it
// holds one: the row handed out before left its old buffer there (moving strings swaps
// their buffers), and the message's string takes it in exchange, for the next response
// to be parsed into. A batch of text is then decoded without copying or allocating once
// the buffers are warm. Gives false for the other codes, which convertColumnToValue
// decodes.
bool TakeText(sql::Value& slot, std::string& col, int32_t type) {
  if (type == odbc::v1::STRING) {
    if (auto* text = std::get_if<std::string>(&slot)) {
      text->swap(col);
      return true;
    }
  } else if (type == odbc::v1::BYTEARRAY) {
    if (auto* bytes = std::get_if<sql::Bytes>(&slot)) {
      bytes->data.swap(col);
      return true;
    }
  }
  return false;
}

}  // namespace

void resultSet::BuildNextResultSet(const odbc::v1::schema& schema, RowList& set) {
  const size_t width = columnNames.size();
  rowCount_ = static_cast<size_t>(set.size());
  values_.resize(rowCount_ * width);
  auto out = values_.begin();
  for (odbc::v1::row& r : set) {
    const int typed =
        std::min({r.columns_size(), schema.column_type_size(), static_cast<int>(width)});
    const std::string_view bitmap = r.null_column_bitmap();
    // Walked by iterator: indexing a repeated string field is a library call per column.
    auto column = r.mutable_columns()->begin();
    for (int j = 0; j < typed; ++j, ++out, ++column) {
      const int32_t type = schema.column_type(j);
      if (IsNull(bitmap, j)) {
        *out = sql::Null{};
      } else if (!TakeText(*out, *column, type)) {
        *out = convertColumnToValue(*column, type);
      }
    }
    for (size_t j = typed; j < width; ++j, ++out) *out = sql::Null{};
  }
}

resultSet buildResultSet(const odbc::v1::schema& schema, RowList& set) {
  resultSet rs;
  rs.columnNames.reserve(schema.column_name_size());
  for (const std::string& name : schema.column_name()) {
    rs.columnNames.push_back(schema.table_name().empty() ? name : schema.table_name() + "." + name);
  }
  rs.BuildNextResultSet(schema, set);
  return rs;
}

sql::Error CheckColumnNames(const odbc::v1::schema& schema) {
  constexpr size_t kMaxNameBytes = size_t{64} << 20;
  const size_t prefix = schema.table_name().empty() ? 0 : schema.table_name().size() + 1;
  size_t total = prefix * static_cast<size_t>(schema.column_name_size());
  for (const std::string& name : schema.column_name()) total += name.size();
  if (total <= kMaxNameBytes) return {};
  return sql::Error(sql::ErrorCode::kInternal,
                    "malformed response from server: the column names of " +
                        std::to_string(schema.column_name_size()) + " columns take " +
                        std::to_string(total) + " bytes, more than the limit of 64 MiB");
}

sql::Error CheckBatchSize(size_t rows, size_t width, size_t wireBytes) {
  constexpr size_t kSlackValues = 65536;
  const size_t allowed = wireBytes / 2 + kSlackValues;
  if (width == 0 || rows <= allowed / width) return {};
  return sql::Error(sql::ErrorCode::kInternal, "malformed response from server: a batch of " +
                                                   std::to_string(rows) + " rows of " +
                                                   std::to_string(width) +
                                                   " columns is out of proportion to its " +
                                                   std::to_string(wireBytes) + " bytes");
}

Rows::Rows(std::shared_ptr<QueryStream> stream, odbc::v1::QueryResponse first, CloseAction onClose)
    : streamRecv(std::move(stream)), close(std::move(onClose)), done(first.done()) {
  failed_ = CheckColumnNames(first.resp_schema());
  if (!failed_) {
    failed_ = CheckBatchSize(static_cast<size_t>(first.result_set_size()),
                             static_cast<size_t>(first.resp_schema().column_name_size()),
                             streamRecv->LastBytes());
    // A batch refused leaves the names: Next reports the error.
    RowList refused;
    set = buildResultSet(first.resp_schema(), failed_ ? refused : *first.mutable_result_set());
  }
  if (first.has_resp_schema()) schema.reset(first.release_resp_schema());
  nextSet = std::move(first);
  nextSet.Clear();
}

std::vector<std::string> Rows::Columns() { return set.columnNames; }

sql::Error Rows::Next(std::span<sql::Value> dest) {
  for (;;) {
    const int32_t pos = setPos.fetch_add(1);
    if (static_cast<size_t>(pos) < set.RowCount()) {
      // Each row is handed out once, so its values can move.
      std::span<sql::Value> row = set.Row(static_cast<size_t>(pos));
      const size_t n = std::min(row.size(), dest.size());
      std::move(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n), dest.begin());
      return {};
    }
    // A batch without rows leads straight on to the next response.
    if (sql::Error err = NextResultSet()) return err;
  }
}

bool Rows::HasNextResultSet() {
  if (haveNextSet_) return true;
  if (failed_) return false;
  // A failure is kept for Next to report; the end of the stream is just the end.
  sql::Error err = streamRecv->Recv(&nextSet);
  if (err != sql::EndOfRows) failed_ = err;
  haveNextSet_ = !err;
  return haveNextSet_;
}

sql::Error Rows::NextResultSet() {
  if (!HasNextResultSet()) return failed_ ? failed_ : sql::EndOfRows;
  haveNextSet_ = false;
  failed_ = CheckBatchSize(static_cast<size_t>(nextSet.result_set_size()), set.columnNames.size(),
                           streamRecv->LastBytes());
  if (failed_) return failed_;
  set.BuildNextResultSet(nextSet.resp_schema(), *nextSet.mutable_result_set());
  done = nextSet.done();
  setPos.store(0);
  return {};
}

sql::Error Rows::Close() {
  schema.reset();
  set = resultSet();
  nextSet = odbc::v1::QueryResponse();
  haveNextSet_ = false;
  return close(done);
}

std::optional<int32_t> Rows::TypeCode(int index) const {
  if (!schema || index < 0 || index >= schema->column_type_size()) return std::nullopt;
  return schema->column_type(index);
}

std::string Rows::ColumnTypeDatabaseTypeName(int index) {
  // A position the schema does not type reads like an unknown code.
  return std::string(DatabaseTypeName(TypeCode(index).value_or(odbc::v1::UNDEF)));
}

sql::ScanType Rows::ColumnTypeScanType(int index) {
  return ScanTypeOf(TypeCode(index).value_or(odbc::v1::UNDEF));
}

std::optional<int64_t> Rows::ColumnTypeLength(int index) {
  std::optional<int32_t> code = TypeCode(index);
  if (!code || !ReportsLength(*code) || index >= schema->column_size_size()) return std::nullopt;
  return schema->column_size(index);
}

std::optional<bool> Rows::ColumnTypeNullable(int) { return std::nullopt; }

}  // namespace qob
