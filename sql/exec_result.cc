#include "sql/exec_result.h"

#include <cassert>

namespace sql {

ExecResult::ExecResult(std::unique_ptr<driver::ExecResult> result) : result_(std::move(result)) {
  assert(result_);
}

Result<int64_t> ExecResult::LastInsertId() const { return result_->LastInsertId(); }
Result<int64_t> ExecResult::RowsAffected() const { return result_->RowsAffected(); }

}  // namespace sql
