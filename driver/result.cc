/*
 * Answers from stored fields, so neither call contacts the server.
 */
#include "driver/detail/result.h"

namespace qob {

sql::Result<int64_t> Result::LastInsertId() { return insertId; }

sql::Result<int64_t> Result::RowsAffected() { return affectedRows; }

}  // namespace qob
