#pragma once
// The C types of applications' buffers, in one table: what each one holds and how big
// one element is.

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

namespace qob::odbc {

enum class CKind {
  kText,
  kWideText,
  kBytes,
  kInteger,
  kBit,
  kFloating,
  kDate,
  kTime,
  kTimestamp,
  kGuid,
  kNumeric
};

struct CType {
  SQLSMALLINT id;
  CKind kind;
  size_t size;  // of one element; 0 for text and bytes, whose buffers say
  bool isSigned;
};

// The C type `id` (after SQL_C_DEFAULT is resolved), or null for one the driver does not
// know.
const CType* CTypeOf(SQLSMALLINT id);

}  // namespace qob::odbc
