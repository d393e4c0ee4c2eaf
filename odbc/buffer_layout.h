#pragma once
// Where row `row` of an array of application buffers lies: column-wise arrays step by one
// element, row-wise ones by the size of the application's row structure; a bind offset
// moves every address.

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <type_traits>

namespace qob::odbc {

// `bindType` is SQL_BIND_BY_COLUMN (0) or the row structure's size; `elementSize` is the
// size of one element of a column-wise array.
template <class T>
T* ElementAt(T* base, size_t row, SQLULEN bindType, size_t elementSize, const SQLLEN* offset) {
  if (base == nullptr) return nullptr;
  const size_t step = bindType == SQL_BIND_BY_COLUMN ? elementSize : bindType;
  auto* bytes = reinterpret_cast<char*>(const_cast<std::remove_const_t<T>*>(base));
  bytes += (offset != nullptr ? *offset : 0) + row * step;
  return reinterpret_cast<T*>(bytes);
}

}  // namespace qob::odbc
