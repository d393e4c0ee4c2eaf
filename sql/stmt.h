#pragma once
// A prepared statement, reusable until closed (also on destruction).

#include <memory>
#include <string_view>

#include "sql/arg_list.h"
#include "sql/context.h"
#include "sql/exec_result.h"
#include "sql/error.h"
#include "sql/rows.h"

namespace sql {

namespace detail {
class StmtState;
}

class Stmt {
 public:
  Stmt(Stmt&&) noexcept;
  Stmt& operator=(Stmt&&) noexcept;
  ~Stmt();

  Result<ExecResult> Exec(ArgList args = {});
  Result<ExecResult> Exec(const Context& ctx, ArgList args = {});
  Result<Rows> Query(ArgList args = {});
  Result<Rows> Query(const Context& ctx, ArgList args = {});
  Row QueryRow(ArgList args = {});

  Error Close();

 private:
  friend class DB;
  friend class Tx;
  explicit Stmt(std::unique_ptr<detail::StmtState> state);
  std::unique_ptr<detail::StmtState> state_;
};

}  // namespace sql
