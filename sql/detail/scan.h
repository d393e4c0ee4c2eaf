#pragma once
// Storing one column value into one scan target. Internal to the access layer.

#include <string>

#include "sql/error.h"
#include "sql/rows.h"
#include "sql/value.h"

namespace sql::detail {

// Stores `value` into `target`, converting between kinds where that makes sense, or says
// why it cannot ("converting NULL to int64 is unsupported"); the target is then left as
// it was. A non-text value scanned into RawBytes is written as text into `scratch`, which
// the RawBytes then views.
Error ScanValue(const Value& value, const ScanTarget& target, std::string& scratch);

}  // namespace sql::detail
