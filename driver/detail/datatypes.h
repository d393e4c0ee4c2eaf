#pragma once
// What the driver says about a column by its datatype code: the database type name and
// the holder it suggests.

#include <cstdint>
#include <string_view>

#include "sql/value.h"

namespace qob {

inline constexpr sql::ScanType scanTypeRawBytes = sql::ScanType::RawBytes;
inline constexpr sql::ScanType scanTypeString = sql::ScanType::String;
inline constexpr sql::ScanType scanTypeInt8 = sql::ScanType::Int8;
inline constexpr sql::ScanType scanTypeUint8 = sql::ScanType::Uint8;
inline constexpr sql::ScanType scanTypeInt16 = sql::ScanType::Int16;
inline constexpr sql::ScanType scanTypeUint16 = sql::ScanType::Uint16;
inline constexpr sql::ScanType scanTypeInt32 = sql::ScanType::Int32;
inline constexpr sql::ScanType scanTypeUint32 = sql::ScanType::Uint32;
inline constexpr sql::ScanType scanTypeInt64 = sql::ScanType::Int64;
inline constexpr sql::ScanType scanTypeUint64 = sql::ScanType::Uint64;
inline constexpr sql::ScanType scanTypeFloat32 = sql::ScanType::Float32;
inline constexpr sql::ScanType scanTypeFloat64 = sql::ScanType::Float64;
inline constexpr sql::ScanType scanTypeBoolean = sql::ScanType::Bool;
inline constexpr sql::ScanType scanTypeNullTime = sql::ScanType::NullTime;

// "BYTEARRAY" ... "UUID" for codes 2..19; "UNDEF" for 0, 1 and unknown codes.
std::string_view DatabaseTypeName(int32_t code);

// The suggested holder; ScanType::None for 0, 1 and unknown codes.
sql::ScanType ScanTypeOf(int32_t code);

// Whether a column of this code reports its length (BYTEARRAY and STRING).
bool ReportsLength(int32_t code);

}  // namespace qob
