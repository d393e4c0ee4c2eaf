#pragma once
// How SQLite's values become column bytes under a datatype code. A column's declared
// type decides first (INTEGER -> INT64, VARCHAR(20) -> STRING of size 20, DATE -> DATE,
// ...); a column without a known declared type, and any value that cannot be read as
// its column's declared type, goes by its storage class instead: integer -> INT64,
// real -> FLOAT64, text -> STRING, blob -> BYTEARRAY.
//
// Encodings: little-endian integers and IEEE floats of the code's width; BOOL one byte
// 1 or 0; DATE year (uint16) + month byte + day byte; TIME hour, minute, second bytes;
// TIMESTAMP int64 nanoseconds and DATETIME int64 seconds since the epoch; UUID 16 bytes.
// Stored times are text (see time_text.h) or integers: nanoseconds in TIMESTAMP columns,
// seconds since the epoch in all other time columns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "odbc.pb.h"

namespace qob::server {

struct DeclaredColumn {
  odbc::v1::datatype type = odbc::v1::UNDEF;  // UNDEF: no declared type this server knows
  int64_t size = 0;                           // VARCHAR(20) -> 20; 0 when none is declared
};

// Reads a declared column type as SQLite reports it (null for expressions).
DeclaredColumn ReadDeclaration(const char* declaredType);

// One value as SQLite stores it. `bytes` is the text or blob of the value.
struct StoredValue {
  enum class Storage { kNull, kInteger, kReal, kText, kBlob };
  Storage storage = Storage::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;
};

// Writes the bytes that carry `value` in a column declared as `declared` into `bytes`
// (whose buffer is reused) and gives their code; nothing for NULL, which fits a column of
// any code and leaves `bytes` as it was.
std::optional<odbc::v1::datatype> EncodeValue(const StoredValue& value, odbc::v1::datatype declared,
                                              std::string& bytes);

}  // namespace qob::server
