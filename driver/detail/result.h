#pragma once
// The outcome of a statement that returns no rows.

#include <cstdint>

#include "sql/driver.h"

namespace qob {

class Result final : public sql::driver::ExecResult {
 public:
  Result(int64_t affected, int64_t inserted) : affectedRows(affected), insertId(inserted) {}

  // Both as the server sent them, negative values included; never an error.
  sql::Result<int64_t> LastInsertId() override;
  sql::Result<int64_t> RowsAffected() override;

 private:
  int64_t affectedRows;
  int64_t insertId;
};

}  // namespace qob
