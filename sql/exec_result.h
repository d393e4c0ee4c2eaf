#pragma once

#include <cstdint>
#include <memory>

#include "sql/driver.h"
#include "sql/error.h"

namespace sql {

// The outcome of a statement that returns no rows.
class ExecResult {
 public:
  explicit ExecResult(std::unique_ptr<driver::ExecResult> result);
  Result<int64_t> LastInsertId() const;
  Result<int64_t> RowsAffected() const;

 private:
  std::shared_ptr<driver::ExecResult> result_;
};

}  // namespace sql
