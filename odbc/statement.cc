#include "odbc/statement.h"

#include <algorithm>
#include <chrono>

#include "odbc/connection.h"
#include "odbc/statement_kind.h"

namespace qob::odbc {
namespace {

SQLULEN Number(SQLPOINTER value) { return reinterpret_cast<SQLULEN>(value); }

}  // namespace

Statement::Statement(Connection& connection) : conn_(connection) { conn_.Attach(this); }

Statement::~Statement() {
  CloseCursor();
  conn_.Detach(this);
}

// ---- Executions and cancelling -------------------------------------------------------------

void Statement::StartExecution() {
  auto [ctx, cancel] = sql::WithCancel(sql::Context::Background());
  if (queryTimeout_ > 0) {
    // The timeout's own cancel function goes with the context; cancelling the parent
    // reaches it too.
    ctx = sql::WithTimeout(ctx, std::chrono::seconds(queryTimeout_)).first;
  }
  std::lock_guard lock(cancelMu_);
  execution_ = Execution{std::move(ctx), std::move(cancel)};
  cancelled_ = false;
}

void Statement::EndExecution() {
  std::lock_guard lock(cancelMu_);
  if (execution_) execution_->cancel();  // releases what the context holds
  execution_.reset();
}

const sql::Context& Statement::ExecutionContext() const {
  static const sql::Context background;
  return execution_ ? execution_->ctx : background;
}

bool Statement::CursorCancelled() const { return cancelled_ && execution_; }

SQLRETURN Statement::Cancel() {
  std::lock_guard lock(cancelMu_);
  if (execution_) {
    execution_->cancel();
    cancelled_ = true;
  }
  return SQL_SUCCESS;
}

void Statement::Settle() {
  if (CursorCancelled() && (result_ || pending_)) {
    CloseCursor();
    pending_.reset();
  }
}

void Statement::CloseCursor() {
  result_.reset();  // the rows close and hand the session back
  onRow_ = false;
  rowsSeen_ = 0;
  getData_.column = 0;
  conn_.ReleaseCursor(this);
  EndExecution();
}

// ---- Preparing and running -------------------------------------------------------------

SQLRETURN Statement::Begin(bool usesSession) {
  if (result_) return diag_.Error("24000", "Invalid cursor state");
  pending_.reset();
  return usesSession ? conn_.Claim(*this, diag_) : SQLRETURN{SQL_SUCCESS};
}

SQLRETURN Statement::Fail(const sql::Error& err) {
  return diag_.Error(conn_.StateOf(err), err.message());
}

sql::Result<sql::Rows> Statement::CatalogQuery(std::string_view text,
                                               const std::vector<sql::Arg>& args) {
  return conn_.Query(ExecutionContext(), text, args);
}

SQLRETURN Statement::OpenResult(std::unique_ptr<ResultSet> result) {
  result_ = std::move(result);
  rowCount_ = -1;
  return SQL_SUCCESS;
}

SQLRETURN Statement::Prepare(std::string text) {
  if (result_) return diag_.Error("24000", "Invalid cursor state");
  pending_.reset();
  text_ = std::move(text);
  prepared_ = true;
  // The driver completes a statement by putting an argument in place of every "?".
  placeholders_ = static_cast<size_t>(std::count(text_.begin(), text_.end(), '?'));
  rowCount_ = -1;
  return SQL_SUCCESS;
}

SQLRETURN Statement::ExecDirect(std::string text) {
  SQLRETURN rc = Prepare(std::move(text));
  if (!SQL_SUCCEEDED(rc)) return rc;
  return Execute();
}

SQLRETURN Statement::Execute() {
  if (!prepared_) return diag_.Error("HY010", "Function sequence error");
  if (SQLRETURN rc = Begin(); !SQL_SUCCEEDED(rc)) return rc;
  rowCount_ = -1;
  if (paramsetSize_ > 1 && ReturnsRows(text_)) {
    return diag_.Error("HYC00", "Arrays of parameters are supported for statements without rows");
  }
  StartExecution();
  std::vector<SQLUSMALLINT> waiting = params_.DataAtExecution(0, paramLayout_);
  if (!waiting.empty()) {
    if (paramsetSize_ > 1) {
      EndExecution();
      return diag_.Error("HYC00", "Data at execution with arrays of parameters is not supported");
    }
    pending_ = PendingData{std::move(waiting), 0, {}};
    return SQL_NEED_DATA;
  }
  return Run({});
}

SQLRETURN Statement::ParamData(SQLPOINTER* token) {
  if (!pending_) return diag_.Error("HY010", "Function sequence error");
  if (pending_->next < pending_->waiting.size()) {
    const SQLUSMALLINT number = pending_->waiting[pending_->next++];
    pending_->values[number];  // present, even if no SQLPutData follows
    if (token != nullptr) *token = params_.Token(number, 0, paramLayout_);
    return SQL_NEED_DATA;
  }
  PendingData done = std::move(*pending_);
  pending_.reset();
  if (SQLRETURN rc = conn_.Claim(*this, diag_); !SQL_SUCCEEDED(rc)) {
    EndExecution();
    return rc;
  }
  return Run(done.values);
}

SQLRETURN Statement::PutData(SQLPOINTER data, SQLLEN length) {
  if (!pending_ || pending_->next == 0) return diag_.Error("HY010", "Function sequence error");
  const SQLUSMALLINT number = pending_->waiting[pending_->next - 1];
  if (auto failure = params_.Put(number, pending_->values[number], data, length)) {
    return diag_.Error(failure->sqlstate, failure->message);
  }
  return SQL_SUCCESS;
}

SQLRETURN Statement::Run(const std::map<SQLUSMALLINT, LateValue>& late) {
  if (!ReturnsRows(text_)) return RunExec(late);
  // Without any parameter bound the statement goes as written, "?" in quotes included.
  const size_t count = params_.empty() && late.empty() ? 0 : placeholders_;
  auto args = params_.Read(count, 0, paramLayout_, late);
  if (auto* failure = std::get_if<ParamFailure>(&args)) {
    EndExecution();
    return diag_.Error(failure->sqlstate, failure->message);
  }
  return RunQuery(std::get<std::vector<sql::Arg>>(args));
}

SQLRETURN Statement::RunQuery(const std::vector<sql::Arg>& args) {
  const sql::Context ctx = ExecutionContext();
  sql::Result<sql::Rows> rows = conn_.Query(ctx, text_, args);
  if (!rows.ok()) {
    EndExecution();
    return Fail(rows.error());
  }
  sql::Result<std::unique_ptr<ResultSet>> opened = QueryResult::Open(std::move(*rows));
  if (!opened.ok()) {
    EndExecution();
    return Fail(opened.error());
  }
  if ((*opened)->columns().empty()) {
    // A statement that gave no columns (PRAGMA x = 1) has no result set.
    EndExecution();
    return SQL_SUCCESS;
  }
  result_ = std::move(*opened);
  conn_.HoldCursor(this);
  // A cancel or a timeout while the first rows were on their way ends the call too.
  if (sql::Error err = ctx.Err()) {
    CloseCursor();
    return Fail(err);
  }
  return SQL_SUCCESS;
}

SQLRETURN Statement::RunExec(const std::map<SQLUSMALLINT, LateValue>& late) {
  const sql::Context ctx = ExecutionContext();
  const size_t rows = paramsetSize_;
  const size_t count = params_.empty() && late.empty() ? 0 : placeholders_;
  SQLLEN affected = 0;
  SQLRETURN rc = SQL_SUCCESS;
  size_t failed = 0;
  if (paramsProcessed_ != nullptr) *paramsProcessed_ = 0;
  for (size_t row = 0; row < rows; ++row) {
    SQLUSMALLINT status = SQL_PARAM_SUCCESS;
    auto args = params_.Read(count, row, paramLayout_, late);
    if (auto* failure = std::get_if<ParamFailure>(&args)) {
      diag_.Add(failure->sqlstate, failure->message, static_cast<SQLLEN>(row + 1));
      status = SQL_PARAM_ERROR;
    } else {
      sql::Result<sql::ExecResult> result =
          conn_.Exec(ctx, text_, std::get<std::vector<sql::Arg>>(args));
      if (!result.ok()) {
        diag_.Add(conn_.StateOf(result.error()), result.error().message(),
                  static_cast<SQLLEN>(row + 1));
        status = SQL_PARAM_ERROR;
      } else if (sql::Result<int64_t> n = result->RowsAffected(); n.ok()) {
        affected += static_cast<SQLLEN>(*n);
      }
    }
    if (status == SQL_PARAM_ERROR) ++failed;
    if (paramStatus_ != nullptr) paramStatus_[row] = status;
    if (paramsProcessed_ != nullptr) *paramsProcessed_ = row + 1;
  }
  EndExecution();
  rowCount_ = affected;
  if (failed == rows)
    rc = SQL_ERROR;
  else if (failed > 0)
    rc = SQL_SUCCESS_WITH_INFO;
  return rc;
}

SQLRETURN Statement::BindParameter(SQLUSMALLINT number, SQLSMALLINT ioType,
                                   const ParamBinding& binding) {
  if (auto failure = params_.Bind(number, ioType, binding)) {
    return diag_.Error(failure->sqlstate, failure->message);
  }
  return SQL_SUCCESS;
}

SQLRETURN Statement::NumParams(SQLSMALLINT* count) {
  if (!prepared_) return diag_.Error("HY010", "Function sequence error");
  if (count != nullptr) *count = static_cast<SQLSMALLINT>(placeholders_);
  return SQL_SUCCESS;
}

SQLRETURN Statement::RowCount(SQLLEN* count) {
  if (count != nullptr) *count = rowCount_;
  return SQL_SUCCESS;
}

SQLRETURN Statement::MoreResults() {
  // One statement gives one result: after it there is none.
  CloseCursor();
  return SQL_NO_DATA;
}

SQLRETURN Statement::CloseCursorCall(bool cursorRequired) {
  if (cursorRequired && !result_) return diag_.Error("24000", "Invalid cursor state");
  CloseCursor();
  return SQL_SUCCESS;
}

SQLRETURN Statement::FreeStmt(SQLUSMALLINT option) {
  switch (option) {
    case SQL_CLOSE:
      return CloseCursorCall(false);
    case SQL_UNBIND:
      bindings_.clear();
      return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
      params_.Clear();
      return SQL_SUCCESS;
    default:
      return diag_.Error("HY092", "Invalid attribute/option identifier");
  }
}

// ---- Attributes -------------------------------------------------------------------------

SQLRETURN Statement::SetAttr(SQLINTEGER attribute, SQLPOINTER value) {
  const SQLULEN number = Number(value);
  switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      if (number == 0) return diag_.Error("HY024", "Invalid attribute value");
      rowArraySize_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      rowsFetched_ = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
      rowStatus_ = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE:
      rowBindType_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      rowBindOffset_ = static_cast<SQLLEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT:
      queryTimeout_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
      maxRows_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN:
      noscan_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
      if (number == 0) return diag_.Error("HY024", "Invalid attribute value");
      paramsetSize_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      paramsProcessed_ = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
      paramStatus_ = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
      paramLayout_.bindType = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      paramLayout_.bindOffset = static_cast<SQLLEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_TYPE:
      if (number == SQL_CURSOR_FORWARD_ONLY) return SQL_SUCCESS;
      return diag_.Warning("01S02", "Option value changed: the cursor is forward-only");
    case SQL_ATTR_CONCURRENCY:
      if (number == SQL_CONCUR_READ_ONLY) return SQL_SUCCESS;
      return diag_.Warning("01S02", "Option value changed: the cursor is read-only");
    case SQL_ATTR_CURSOR_SCROLLABLE:
      if (number == SQL_NONSCROLLABLE) return SQL_SUCCESS;
      return diag_.Error("HYC00", "Optional feature not implemented");
    case SQL_ATTR_CURSOR_SENSITIVITY:
      if (number == SQL_UNSPECIFIED || number == SQL_INSENSITIVE) return SQL_SUCCESS;
      return diag_.Error("HYC00", "Optional feature not implemented");
    case SQL_ATTR_MAX_LENGTH:
      if (number == 0) return SQL_SUCCESS;
      return diag_.Warning("01S02", "Option value changed: values are not cut short");
    case SQL_ATTR_RETRIEVE_DATA:
      if (number == SQL_RD_ON) return SQL_SUCCESS;
      return diag_.Warning("01S02", "Option value changed: data is always retrieved");
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ENABLE_AUTO_IPD:
      if (number == 0) return SQL_SUCCESS;
      return diag_.Error("HYC00", "Optional feature not implemented");
    default:
      return diag_.Error("HY092", "Invalid attribute/option identifier");
  }
}

SQLRETURN Statement::GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
  SQLULEN answer = 0;
  switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      answer = rowArraySize_;
      break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      answer = reinterpret_cast<SQLULEN>(rowsFetched_);
      break;
    case SQL_ATTR_ROW_STATUS_PTR:
      answer = reinterpret_cast<SQLULEN>(rowStatus_);
      break;
    case SQL_ATTR_ROW_BIND_TYPE:
      answer = rowBindType_;
      break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      answer = reinterpret_cast<SQLULEN>(rowBindOffset_);
      break;
    case SQL_ATTR_QUERY_TIMEOUT:
      answer = queryTimeout_;
      break;
    case SQL_ATTR_MAX_ROWS:
      answer = maxRows_;
      break;
    case SQL_ATTR_NOSCAN:
      answer = noscan_;
      break;
    case SQL_ATTR_PARAMSET_SIZE:
      answer = paramsetSize_;
      break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      answer = reinterpret_cast<SQLULEN>(paramsProcessed_);
      break;
    case SQL_ATTR_PARAM_STATUS_PTR:
      answer = reinterpret_cast<SQLULEN>(paramStatus_);
      break;
    case SQL_ATTR_PARAM_BIND_TYPE:
      answer = paramLayout_.bindType;
      break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      answer = reinterpret_cast<SQLULEN>(paramLayout_.bindOffset);
      break;
    case SQL_ATTR_CURSOR_TYPE:
      answer = SQL_CURSOR_FORWARD_ONLY;
      break;
    case SQL_ATTR_CONCURRENCY:
      answer = SQL_CONCUR_READ_ONLY;
      break;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      answer = SQL_NONSCROLLABLE;
      break;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      answer = SQL_INSENSITIVE;
      break;
    case SQL_ATTR_RETRIEVE_DATA:
      answer = SQL_RD_ON;
      break;
    case SQL_ATTR_ROW_NUMBER:
      answer = onRow_ ? rowsSeen_ : 0;
      break;
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ENABLE_AUTO_IPD:
      answer = 0;
      break;
    default:
      // The descriptors (SQL_ATTR_APP_ROW_DESC...) are not offered.
      return diag_.Error("HY092", "Invalid attribute/option identifier");
  }
  return WriteNumber(value, answer, length);
}

}  // namespace qob::odbc
