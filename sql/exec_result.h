#pragma once

#include <cstdint>
#include <utility>

#include "sql/error.h"

namespace qob::sql {

// The outcome of a statement that returns no rows: its two numbers, each read from the
// driver while the statement still held its connection. A plain value, valid for as long
// as it is kept, whatever becomes of the connection or the DB.
class ExecResult {
 public:
  ExecResult(Result<int64_t> lastInsertId, Result<int64_t> rowsAffected)
      : lastInsertId_(std::move(lastInsertId)), rowsAffected_(std::move(rowsAffected)) {}

  // The driver's error when it does not report the number.
  Result<int64_t> LastInsertId() const { return lastInsertId_; }
  Result<int64_t> RowsAffected() const { return rowsAffected_; }

 private:
  Result<int64_t> lastInsertId_;
  Result<int64_t> rowsAffected_;
};

}  // namespace qob::sql
