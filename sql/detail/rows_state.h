#pragma once
// The state behind sql::Rows. Internal to the access layer.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sql/context.h"
#include "sql/detail/scan.h"
#include "sql/driver.h"
#include "sql/rows.h"

namespace qob::sql::detail {

class RowsState {
 public:
  // Runs once when the rows close, after the driver rows (and the fallback statement)
  // closed: hands the connection back. `err` is ErrBadConn when the connection proved
  // bad, otherwise the closing error.
  using OnClose = std::function<void(RowsState&, Error err)>;

  RowsState(Context ctx, std::unique_ptr<driver::Rows> rows, std::unique_ptr<driver::Stmt> fallback,
            OnClose onClose);
  RowsState(const RowsState&) = delete;
  RowsState& operator=(const RowsState&) = delete;
  ~RowsState() { (void)Close(); }  // rows given up unread have nobody to report to

  Result<std::vector<std::string>> Columns() const;
  Result<std::vector<ColumnType>> ColumnTypes() const;
  bool Next();
  bool NextResultSet();
  Error Scan(std::span<const ScanTarget> targets);
  Error Err() const { return err_; }
  Error Close();
  // Ends the iteration on `err` (none at the natural end) and closes.
  void Stop(Error err);

 private:
  void ReadColumns();
  void EndRow();

  const Context ctx_;
  std::unique_ptr<driver::Rows> rows_;
  std::unique_ptr<driver::Stmt> fallback_;
  OnClose onClose_;

  std::vector<std::string> columns_;
  std::vector<Value> values_;  // the current row; reused, the driver writes into it
  RowViews views_;             // where the current row's views point
  bool hasRow_ = false;
  bool setEnded_ = false;  // the current result set gave EndOfRows
  bool closed_ = false;
  Error err_;
};

}  // namespace qob::sql::detail
