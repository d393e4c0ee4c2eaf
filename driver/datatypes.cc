/*
 * Translates a column's datatype code into its type name and scan type through one table, so both
 * answers come from the same entry.
 */
#include "driver/detail/datatypes.h"

#include <array>

namespace qob {

namespace {

struct TypeInfo {
  std::string_view name;
  sql::ScanType scanType;
};

// Indexed by datatype code.
constexpr std::array<TypeInfo, 20> kTypes = {{
    {"UNDEF", sql::ScanType::None},
    {"UNDEF", sql::ScanType::None},  // NULL columns carry no type of their own
    {"BYTEARRAY", scanTypeRawBytes},
    {"STRING", scanTypeString},
    {"INT8", scanTypeInt8},
    {"UINT8", scanTypeUint8},
    {"INT16", scanTypeInt16},
    {"UINT16", scanTypeUint16},
    {"INT32", scanTypeInt32},
    {"UINT32", scanTypeUint32},
    {"INT64", scanTypeInt64},
    {"UINT64", scanTypeUint64},
    {"FLOAT32", scanTypeFloat32},
    {"FLOAT64", scanTypeFloat64},
    {"BOOL", scanTypeBoolean},
    {"TIMESTAMP", scanTypeNullTime},
    {"DATETIME", scanTypeNullTime},
    {"DATE", scanTypeNullTime},
    {"TIME", scanTypeNullTime},
    {"UUID", scanTypeString},
}};

// Codes below 0 or from 20 up share entry 0, so 20 gives UNDEF and no scan type instead of reading
// past the table.
const TypeInfo& InfoOf(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(kTypes.size()) ? kTypes[code] : kTypes[0];
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view DatabaseTypeName(int32_t code) { return InfoOf(code).name; }

sql::ScanType ScanTypeOf(int32_t code) { return InfoOf(code).scanType; }

// These are the table positions of BYTEARRAY and STRING; UUID (19) scans as a string yet gives
// false.
bool ReportsLength(int32_t code) { return code == 2 || code == 3; }

}  // namespace qob
