#include "driver/rows.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "driver/bitmap.h"
#include "driver/columns.h"
#include "driver/datatypes.h"

namespace qob {

namespace {

// A short or empty bitmap marks nothing. The range is checked here and the bit read
// unchecked: this runs for every column of every row, and the checked lookup hands back
// an error handle each time that nobody needs once the range is known to be good.
bool IsNull(std::string_view bitmap, int column) {
  const auto i = static_cast<size_t>(column);
  return i < bitmap.size() * 8 && BitAt(bitmap, i);
}

// Text and byte columns are copied into the string the slot already holds, when it holds
// one: the row handed out before left its old buffer there (moving strings swaps their
// buffers), so a batch of text is decoded without allocating once the buffers are warm.
// Gives false for the other codes, which convertColumnToValue decodes.
bool ReuseText(sql::Value& slot, std::string_view col, int32_t type) {
  if (type == odbc::v1::STRING) {
    if (auto* text = std::get_if<std::string>(&slot)) {
      text->assign(col);
      return true;
    }
  } else if (type == odbc::v1::BYTEARRAY) {
    if (auto* bytes = std::get_if<sql::Bytes>(&slot)) {
      bytes->data.assign(col);
      return true;
    }
  }
  return false;
}

}  // namespace

void resultSet::buildNextResultSet(const odbc::v1::schema& schema, const RowList& set) {
  const size_t width = columnNames.size();
  rowCount_ = static_cast<size_t>(set.size());
  values_.resize(rowCount_ * width);
  auto out = values_.begin();
  for (const odbc::v1::row& r : set) {
    const int typed =
        std::min({r.columns_size(), schema.column_type_size(), static_cast<int>(width)});
    const std::string_view bitmap = r.null_column_bitmap();
    // Walked by iterator: indexing a repeated string field is a library call per column.
    auto column = r.columns().begin();
    for (int j = 0; j < typed; ++j, ++out, ++column) {
      const int32_t type = schema.column_type(j);
      if (IsNull(bitmap, j)) {
        *out = sql::Null{};
      } else if (!ReuseText(*out, *column, type)) {
        *out = convertColumnToValue(*column, type);
      }
    }
    for (size_t j = typed; j < width; ++j, ++out) *out = sql::Null{};
  }
}

resultSet buildResultSet(const odbc::v1::schema& schema, const RowList& set) {
  resultSet rs;
  rs.columnNames.reserve(schema.column_name_size());
  for (const std::string& name : schema.column_name()) {
    rs.columnNames.push_back(schema.table_name().empty() ? name : schema.table_name() + "." + name);
  }
  rs.buildNextResultSet(schema, set);
  return rs;
}

Rows::Rows(std::shared_ptr<QueryStream> stream, odbc::v1::QueryResponse first, CloseAction onClose)
    : streamRecv(std::move(stream)),
      set(buildResultSet(first.resp_schema(), first.result_set())),
      close(std::move(onClose)),
      done(first.done()) {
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
  // The end of the stream and a failed receive alike mean there is nothing more.
  haveNextSet_ = !streamRecv->Recv(&nextSet);
  return haveNextSet_;
}

sql::Error Rows::NextResultSet() {
  if (!HasNextResultSet()) return sql::EndOfRows;
  set.buildNextResultSet(nextSet.resp_schema(), nextSet.result_set());
  done = nextSet.done();
  setPos.store(0);
  haveNextSet_ = false;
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
