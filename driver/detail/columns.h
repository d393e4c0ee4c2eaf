#pragma once
// Column bytes to column values, by datatype code.

#include <cstdint>
#include <string_view>

#include "sql/value.h"

namespace qob {

// Never fails: unknown codes and bytes too short for their code give NULL.
sql::Value convertColumnToValue(std::string_view col, int32_t datatype);

}  // namespace qob
