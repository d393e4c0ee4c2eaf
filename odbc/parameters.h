#pragma once
// Bound parameters: where the application keeps each value, and reading them as the
// arguments the driver completes the statement with.

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sql/value.h"

namespace qob::odbc {

struct ParamBinding {
  SQLSMALLINT cType = SQL_C_DEFAULT;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
  SQLPOINTER value = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* lengthOrIndicator = nullptr;
};

struct ParamFailure {
  std::string_view sqlstate;
  std::string message;
};

// How the parameter buffers are laid out (SQL_ATTR_PARAM_BIND_TYPE and _OFFSET_PTR).
struct ParamLayout {
  SQLULEN bindType = SQL_PARAM_BIND_BY_COLUMN;  // or the size of one row's structure
  const SQLLEN* bindOffset = nullptr;
};

// A value sent with SQLPutData.
struct LateValue {
  bool null = false;
  std::string bytes;
};

class Parameters {
 public:
  // SQLBindParameter; input parameters only.
  std::optional<ParamFailure> Bind(SQLUSMALLINT number, SQLSMALLINT ioType, ParamBinding binding);
  void Clear() { bindings_.clear(); }
  bool empty() const { return bindings_.empty(); }

  // The numbers of the parameters whose values come with SQLPutData, for row `row`.
  std::vector<SQLUSMALLINT> DataAtExecution(size_t row, const ParamLayout& layout) const;
  // The application's token for parameter `number` (what SQLParamData gives back).
  SQLPOINTER Token(SQLUSMALLINT number, size_t row, const ParamLayout& layout) const;
  // Appends one SQLPutData piece for parameter `number`.
  std::optional<ParamFailure> Put(SQLUSMALLINT number, LateValue& into, SQLPOINTER data,
                                  SQLLEN length) const;

  // The arguments of row `row`: parameters 1 to `count`, each from its buffer or, when it
  // came with SQLPutData, from `late`.
  std::variant<std::vector<sql::Arg>, ParamFailure> Read(
      size_t count, size_t row, const ParamLayout& layout,
      const std::map<SQLUSMALLINT, LateValue>& late) const;

 private:
  std::map<SQLUSMALLINT, ParamBinding> bindings_;
};

}  // namespace qob::odbc
