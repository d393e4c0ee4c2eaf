#include "sql/rows.h"

#include "sql/detail/rows_state.h"
#include "sql/detail/scan.h"

namespace qob::sql {
namespace detail {

RowsState::RowsState(Context ctx, std::unique_ptr<driver::Rows> rows,
                     std::unique_ptr<driver::Stmt> fallback, OnClose onClose)
    : ctx_(std::move(ctx)),
      rows_(std::move(rows)),
      fallback_(std::move(fallback)),
      onClose_(std::move(onClose)) {
  ReadColumns();
}

void RowsState::ReadColumns() {
  columns_ = rows_->Columns();
  values_.assign(columns_.size(), Value());
  views_.Resize(columns_.size());
}

void RowsState::EndRow() {
  hasRow_ = false;
  views_.EndRow();
}

Result<std::vector<std::string>> RowsState::Columns() const {
  if (closed_) return ErrRowsClosed;
  return columns_;
}

Result<std::vector<ColumnType>> RowsState::ColumnTypes() const {
  if (closed_) return ErrRowsClosed;
  std::vector<ColumnType> types(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    const int index = static_cast<int>(i);
    types[i] = ColumnType{.name = columns_[i],
                          .databaseTypeName = rows_->ColumnTypeDatabaseTypeName(index),
                          .scanType = rows_->ColumnTypeScanType(index),
                          .length = rows_->ColumnTypeLength(index),
                          .nullable = rows_->ColumnTypeNullable(index)};
  }
  return types;
}

bool RowsState::Next() {
  EndRow();
  if (closed_ || setEnded_) return false;
  if (Error err = ctx_.Err()) {
    Stop(err);
    return false;
  }
  Error err = rows_->Next(values_);
  if (!err) {
    hasRow_ = true;
    return true;
  }
  if (err != EndOfRows) {
    Stop(err);
  } else {
    // The driver keeps further result sets until asked; without any it is done.
    setEnded_ = true;
    if (!rows_->HasNextResultSet()) Stop({});
  }
  return false;
}

bool RowsState::NextResultSet() {
  EndRow();
  if (closed_) return false;
  Error err = rows_->NextResultSet();
  if (err) {
    Stop(err == EndOfRows ? Error() : err);
    return false;
  }
  setEnded_ = false;
  ReadColumns();
  return true;
}

void RowsState::Stop(Error err) {
  err_ = std::move(err);
  Error closing = Close();
  if (!err_) err_ = closing;
}

Error RowsState::Scan(std::span<const ScanTarget> targets) {
  if (closed_) return ErrRowsClosed;
  if (!hasRow_)
    return Error(ErrorCode::kFailedPrecondition, "sql: Scan called without calling Next");
  if (targets.size() != values_.size()) {
    return Error(ErrorCode::kInvalidArgument, "sql: expected " + std::to_string(values_.size()) +
                                                  " destination arguments in Scan, not " +
                                                  std::to_string(targets.size()));
  }
  Error first;
  for (size_t i = 0; i < targets.size(); ++i) {
    Error err = ScanValue(values_[i], targets[i], views_, i);
    if (err && !first) {
      first = Error(ErrorCode::kInvalidArgument, "sql: Scan error on column index " +
                                                     std::to_string(i) + ", name \"" + columns_[i] +
                                                     "\": " + err.message());
    }
  }
  return first;
}

Error RowsState::Close() {
  if (closed_) return {};
  closed_ = true;
  EndRow();
  Error err = rows_->Close();
  rows_.reset();
  if (fallback_) {
    (void)fallback_->Close();  // made for these rows only; its closing is not their outcome
    fallback_.reset();
  }
  const bool bad = err_ == ErrBadConn || err == ErrBadConn;
  OnClose onClose = std::move(onClose_);
  onClose(*this, bad ? ErrBadConn : err);
  return err;
}

}  // namespace detail

Rows::Rows(std::unique_ptr<detail::RowsState> state) : state_(std::move(state)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

Result<std::vector<std::string>> Rows::Columns() const {
  if (!state_) return ErrRowsClosed;
  return state_->Columns();
}

Result<std::vector<ColumnType>> Rows::ColumnTypes() const {
  if (!state_) return ErrRowsClosed;
  return state_->ColumnTypes();
}

bool Rows::Next() { return state_ && state_->Next(); }
bool Rows::NextResultSet() { return state_ && state_->NextResultSet(); }

Error Rows::Scan(std::span<const ScanTarget> targets) {
  if (!state_) return ErrRowsClosed;
  return state_->Scan(targets);
}

Error Rows::Err() const { return state_ ? state_->Err() : Error(); }
Error Rows::Close() { return state_ ? state_->Close() : Error(); }

Error Row::Scan(std::span<const ScanTarget> targets) {
  if (!rows_.ok()) return rows_.error();
  // The row set closes right after the scan, and a view would view freed memory.
  for (const ScanTarget& target : targets) {
    if (const char* view = detail::ViewHolderName(target)) {
      return Error(ErrorCode::kInvalidArgument,
                   std::string("sql: ") + view + " isn't allowed on Row.Scan");
    }
  }
  Rows& rows = *rows_;
  if (!rows.Next()) {
    Error err = rows.Err();
    return err ? err : ErrNoRows;
  }
  Error scanned = rows.Scan(targets);
  Error closed = rows.Close();
  return scanned ? scanned : closed;
}

Error Row::Err() const { return rows_.ok() ? Error() : rows_.error(); }

}  // namespace qob::sql
