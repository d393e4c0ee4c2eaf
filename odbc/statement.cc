/*
 * Carries a statement through preparation, execution, data at execution and the closing of its
 * cursor, and keeps its attributes. Execute opens an execution, whose context holds the timeout
 * and the cancel function, then goes on to Run or waits in pending_ while ParamData and PutData
 * collect values. Run sends statements that return rows to RunQuery and the others to RunExec. An
 * open result_ blocks the next execution until CloseCursor gives up the rows, the connection's
 * hold and the context. Cancel may come from another thread, so execution_ is replaced under
 * cancelMu_.
 */
#include "odbc/statement.h"

#include <algorithm>
#include <chrono>

#include "odbc/connection.h"
#include "odbc/sqlstate.h"
#include "odbc/statement_kind.h"
#include "platform/utf8.h"

namespace qob::odbc {
namespace {

// ODBC passes integer attributes in the pointer argument itself, so the pointer is converted and
// not followed.
SQLULEN Number(SQLPOINTER value) { return reinterpret_cast<SQLULEN>(value); }

}  // namespace

Statement::Statement(Connection& connection) : conn_(connection) {
  conn_.Attach(this);
  // They were checked when the connection took them.
  for (const auto& [option, value] : conn_.statementDefaults()) (void)SetAttr(option, value);
  // A default may have left a warning, such as 01S02 for a cursor type changed to static, and a
  // new statement has to start without records.
  diag_.Clear();
}

Statement::~Statement() {
  // The cursor goes first, while the connection still has this statement attached, because closing
  // it calls back into conn_. The connection must outlive its statements.
  CloseCursor();
  conn_.Detach(this);
}

// ---- Executions and cancelling -------------------------------------------------------------

void Statement::StartExecution() {
  auto [ctx, cancel] = sql::WithCancel(sql::Context::Background());
  // The statement's own timeout, or the connection's where that is shorter or the only one.
  const SQLULEN connectionTimeout = conn_.connectionTimeout();
  // A timeout of 0 means no limit, and the shorter of two real ones wins: 30 on the connection and
  // 10 on the statement give 10, 30 and 0 give 30. The flag remembers whose limit applies, since
  // Fail reports HYT01 for the connection's and HYT00 for the statement's.
  connectionDeadline_ =
      connectionTimeout > 0 && (queryTimeout_ == 0 || connectionTimeout < queryTimeout_);
  const SQLULEN timeout = connectionDeadline_ ? connectionTimeout : queryTimeout_;
  if (timeout > 0) {
    // The timeout's own cancel function goes with the context; cancelling the parent
    // reaches it too.
    ctx = sql::WithTimeout(ctx, std::chrono::seconds(timeout)).first;
  }
  // The context is built before the lock is taken, so Cancel finds either the previous state or a
  // complete execution. Clearing cancelled_ under the same lock keeps an old cancel from counting
  // against the new execution.
  std::lock_guard lock(cancelMu_);
  execution_ = Execution{std::move(ctx), std::move(cancel)};
  cancelled_ = false;
}

// Does nothing when no execution is under way, so a path that may already have ended it can call
// it again.
void Statement::EndExecution() {
  std::lock_guard lock(cancelMu_);
  if (execution_) execution_->cancel();  // releases what the context holds
  execution_.reset();
}

// The reference is good only until the execution ends; RunQuery and RunExec therefore take a copy
// of the context.
const sql::Context& Statement::ExecutionContext() const {
  static const sql::Context background;
  return execution_ ? execution_->ctx : background;
}

// The flag outlives its execution, since only StartExecution clears it, so it counts only while an
// execution is there.
bool Statement::CursorCancelled() const { return cancelled_ && execution_; }

// Only signals. The result and the connection are left for the statement's own calls to clean up,
// which Settle does. Without an execution it succeeds and changes nothing.
SQLRETURN Statement::Cancel() {
  std::lock_guard lock(cancelMu_);
  if (execution_) {
    execution_->cancel();
    cancelled_ = true;
  }
  return SQL_SUCCESS;
}

// Clears up after a cancel that arrived between calls. CloseCursor does not touch pending_, so a
// cancelled wait for data is dropped separately.
void Statement::Settle() {
  if (CursorCancelled() && (result_ || pending_)) {
    CloseCursor();
    pending_.reset();
  }
  // A catalog function's execution ends with its call, whichever way it ended.
  if (!result_ && !pending_ && execution_) EndExecution();
}

void Statement::DropCursor() {
  CloseCursor();
  // Set after CloseCursor, which clears it. It lets a later CloseCursorCall that requires a cursor
  // succeed although the result is already gone.
  cursorDropped_ = true;
}

// The result goes first, then the connection's hold and last the context, so the rows are let go
// before EndExecution cancels what they were read under. The prepared text, the bindings and
// rowCount_ stay, so the statement can be executed again. Calling it without an open cursor is
// allowed.
void Statement::CloseCursor() {
  cursorDropped_ = false;
  result_.reset();  // the rows close and hand the session back
  onRow_ = false;
  rowsSeen_ = 0;
  rowsetStart_ = 0;
  getData_.column = 0;
  conn_.ReleaseCursor(this);
  EndExecution();
}

// ---- Preparing and running -------------------------------------------------------------

SQLRETURN Statement::Begin(bool usesSession) {
  // An open result has to be closed by the application, whereas an unfinished wait for data is
  // simply given up.
  if (result_) return diag_.Error("24000", "Invalid cursor state");
  pending_.reset();
  return usesSession ? conn_.Claim(*this, diag_) : SQLRETURN{SQL_SUCCESS};
}

bool Statement::HoldRest() {
  // When the memory limit stops the reading, the rest still comes from the session, so the
  // connection's hold on it must stay.
  if (result_ && !result_->HoldRest(conn_.source().cursorMemory)) return false;
  conn_.ReleaseCursor(this);
  return true;
}

SQLRETURN Statement::Fail(const sql::Error& err, SQLLEN row) {
  // While a catalog query runs, text_ may still hold an earlier statement of the application. Its
  // objects must not refine the state, or an old CREATE INDEX would colour the failure of a table
  // listing.
  std::string_view state = conn_.StateOf(err, catalogRunning_ ? std::string_view() : text_);
  if (state == "HYT00" && connectionDeadline_) state = "HYT01";
  diag_.Add(state, DiagnosticText(err), row, SQL_NO_COLUMN_NUMBER, NativeError(err));
  return SQL_ERROR;
}

// A catalog function may send several queries: the first starts the execution and later ones join
// it, so that one timeout covers them together.
sql::Result<sql::Rows> Statement::CatalogQuery(std::string_view text,
                                               const std::vector<sql::Arg>& args) {
  catalogRunning_ = true;  // the catalog statements create and drop nothing
  // Bounded and cancelled like any statement of the application's.
  if (!execution_) StartExecution();
  return conn_.Query(ExecutionContext(), text, args);
}

SQLRETURN Statement::OpenResult(std::unique_ptr<ResultSet> result) {
  // The context is cancelled before the result is even stored, so the result passed in must not
  // need it any more, as with rows already in client memory.
  EndExecution();  // the answer is complete
  result_ = std::move(result);
  rowCount_ = -1;
  rowsetStart_ = 0;
  return SQL_SUCCESS;
}

SQLRETURN Statement::Prepare(std::string text) {
  if (result_) return diag_.Error("24000", "Invalid cursor state");
  pending_.reset();
  // The session carries statements as UTF-8 text; anything else cannot reach the server
  // as written.
  if (!platform::IsUtf8(text)) {
    // The earlier statement can no longer be executed after a refused text, although text_ still
    // holds it.
    prepared_ = false;
    return diag_.Error("22021", "Character not in repertoire: the statement is not UTF-8 text");
  }
  text_ = std::move(text);
  prepared_ = true;
  // The driver completes a statement by putting an argument in place of every "?".
  placeholders_ = static_cast<size_t>(std::count(text_.begin(), text_.end(), '?'));
  rowCount_ = -1;
  return SQL_SUCCESS;
}

// The text stays prepared afterwards, so Execute can run it again.
SQLRETURN Statement::ExecDirect(std::string text) {
  SQLRETURN rc = Prepare(std::move(text));
  if (!SQL_SUCCEEDED(rc)) return rc;
  return Execute();
}

SQLRETURN Statement::Execute() {
  if (!prepared_) return diag_.Error("HY010", "Function sequence error");
  if (SQLRETURN rc = Begin(); !SQL_SUCCEEDED(rc)) return rc;
  rowCount_ = -1;
  // A statement holds one result at a time, so there is no place for the rows of several parameter
  // sets.
  if (paramsetSize_ > 1 && ReturnsRows(text_)) {
    return diag_.Error("HYC00", "Arrays of parameters are supported for statements without rows");
  }
  // Started before the parameters are looked at, so that the timeout also runs, and Cancel also
  // works, while the application is still supplying values.
  StartExecution();
  std::vector<SQLUSMALLINT> waiting = params_.DataAtExecution(0, paramLayout_);
  if (!waiting.empty()) {
    if (paramsetSize_ > 1) {
      EndExecution();
      return diag_.Error("HYC00", "Data at execution with arrays of parameters is not supported");
    }
    // The position starts at 0, meaning that no parameter has been named yet; PutData is refused
    // until ParamData has moved it on.
    pending_ = PendingData{std::move(waiting), 0, {}};
    return SQL_NEED_DATA;
  }
  return Run({});
}

// Each call names the next waiting parameter, and the call after the last one runs the statement.
// With parameters 2 and 5 waiting, the first two calls return SQL_NEED_DATA and the third
// executes.
SQLRETURN Statement::ParamData(SQLPOINTER* token) {
  if (!pending_) return diag_.Error("HY010", "Function sequence error");
  if (pending_->next < pending_->waiting.size()) {
    const SQLUSMALLINT number = pending_->waiting[pending_->next++];
    // The empty entry makes Parameters::Read take the value from here. Without it, Read would go
    // to the bound pointer, which is only the application's token.
    pending_->values[number];  // present, even if no SQLPutData follows
    if (token != nullptr) *token = params_.Token(number, 0, paramLayout_);
    return SQL_NEED_DATA;
  }
  // Moved out first, because Run needs the values while the statement must have left the waiting
  // state however the run ends.
  PendingData done = std::move(*pending_);
  pending_.reset();
  // Claimed a second time, since other statements of the connection may have used the session
  // during the wait.
  if (SQLRETURN rc = conn_.Claim(*this, diag_); !SQL_SUCCEEDED(rc)) {
    EndExecution();
    return rc;
  }
  return Run(done.values);
}

SQLRETURN Statement::PutData(SQLPOINTER data, SQLLEN length) {
  if (!pending_ || pending_->next == 0) return diag_.Error("HY010", "Function sequence error");
  // `next` already points past the parameter ParamData named last, so the current one is at next -
  // 1. Several calls in a row add to the same value.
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
    // No cursor will be there to end the execution later, so each failing path has to do it
    // itself.
    EndExecution();
    return diag_.Error(failure->sqlstate, failure->message);
  }
  return RunQuery(std::get<std::vector<sql::Arg>>(args));
}

SQLRETURN Statement::RunQuery(const std::vector<sql::Arg>& args) {
  // A copy, since EndExecution and CloseCursor below destroy the one in execution_.
  const sql::Context ctx = ExecutionContext();
  // Left set by an earlier catalog call, the flag would keep Fail from using text_ to refine the
  // state.
  catalogRunning_ = false;
  sql::Result<sql::Rows> rows = conn_.Query(ctx, text_, args);
  if (!rows.ok()) {
    // Fail can follow the end of the execution: the error is held by `rows`, and
    // connectionDeadline_ keeps its value until the next start.
    EndExecution();
    return Fail(rows.error());
  }
  sql::Result<std::unique_ptr<QueryResult>> opened =
      QueryResult::Open(std::move(*rows), conn_.source().longColumnSize);
  if (!opened.ok()) {
    EndExecution();
    return Fail(opened.error());
  }
  if ((*opened)->columns().empty()) {
    // A statement that gave no columns (PRAGMA x = 1) has no result set.
    EndExecution();
    return SQL_SUCCESS;
  }
  rowsetStart_ = 0;
  if (cursorType_ == SQL_CURSOR_STATIC) {
    // A static cursor holds its rows on the client, so that it can move both ways; the
    // session is free as soon as they are read.
    const uint64_t limit = conn_.source().cursorMemory;
    // A maximum of 0 rows means no limit, hence SIZE_MAX.
    sql::Result<std::unique_ptr<TableResult>> table =
        (*opened)->IntoTable(limit, maxRows_ > 0 ? maxRows_ : SIZE_MAX);
    // The context must be asked before EndExecution cancels it, or every success would look like a
    // cancel. Asking even when the table was read catches a timeout or cancel that struck during
    // the reading.
    sql::Error err = table.ok() ? ctx.Err() : table.error();
    EndExecution();
    if (err) return Fail(err);
    // A null table without an error means that the rows passed the memory limit before the end or
    // the row limit was reached.
    if (*table == nullptr) {
      return diag_.Error("HY001",
                         "Memory allocation error: the rows of a static cursor need "
                         "more than CursorMemory (" +
                             std::to_string(limit) + " bytes) in client memory");
    }
    result_ = std::move(*table);
    return SQL_SUCCESS;
  }
  // The rows still come from the server under this context, so the execution stays open here and
  // ends with CloseCursor.
  result_ = std::move(*opened);
  conn_.HoldCursor(this);
  // A cancel or a timeout while the first rows were on their way ends the call too.
  if (sql::Error err = ctx.Err()) {
    CloseCursor();
    return Fail(err);
  }
  return SQL_SUCCESS;
}

// Runs the statement once for each parameter set. A failed set is recorded and the loop goes on,
// so the sets after it still run.
SQLRETURN Statement::RunExec(const std::map<SQLUSMALLINT, LateValue>& late) {
  const sql::Context ctx = ExecutionContext();
  catalogRunning_ = false;
  const size_t rows = paramsetSize_;
  const size_t count = params_.empty() && late.empty() ? 0 : placeholders_;
  SQLLEN affected = 0;
  SQLRETURN rc = SQL_SUCCESS;
  size_t failed = 0;
  // Reset before the first set, then raised after each one, failed sets included.
  if (paramsProcessed_ != nullptr) *paramsProcessed_ = 0;
  for (size_t row = 0; row < rows; ++row) {
    SQLUSMALLINT status = SQL_PARAM_SUCCESS;
    auto args = params_.Read(count, row, paramLayout_, late);
    if (auto* failure = std::get_if<ParamFailure>(&args)) {
      // Rows are counted from 0 here but from 1 in diagnostic records.
      diag_.Add(failure->sqlstate, failure->message, static_cast<SQLLEN>(row + 1));
      status = SQL_PARAM_ERROR;
    } else {
      sql::Result<sql::ExecResult> result =
          conn_.Exec(ctx, text_, std::get<std::vector<sql::Arg>>(args));
      if (!result.ok()) {
        // The SQL_ERROR that Fail returns is dropped, because the result of the whole call is
        // decided after the last set.
        static_cast<void>(Fail(result.error(), static_cast<SQLLEN>(row + 1)));
        status = SQL_PARAM_ERROR;
      } else if (sql::Result<int64_t> n = result->RowsAffected(); n.ok()) {
        // Sums over the sets: 2 rows, a failure and 4 rows give 6. A count that cannot be had adds
        // nothing.
        affected += static_cast<SQLLEN>(*n);
      }
    }
    if (status == SQL_PARAM_ERROR) ++failed;
    if (paramStatus_ != nullptr) paramStatus_[row] = status;
    if (paramsProcessed_ != nullptr) *paramsProcessed_ = row + 1;
  }
  EndExecution();
  rowCount_ = affected;
  // Five sets with two failures give SQL_SUCCESS_WITH_INFO, and only five failures give SQL_ERROR.
  // SetCount refuses a size of 0, which would otherwise make zero failures equal zero sets.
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
  // Counts each question mark in the text, quoted ones too: WHERE a = ? AND b = '?' reports 2.
  if (count != nullptr) *count = static_cast<SQLSMALLINT>(placeholders_);
  return SQL_SUCCESS;
}

SQLRETURN Statement::DescribeParam(SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                   SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  if (!prepared_) return diag_.Error("HY010", "Function sequence error");
  if (number == 0 || number > placeholders_) {
    return diag_.Error("07009", "Invalid descriptor index");
  }
  // The driver writes every argument into the statement as a literal, and the server
  // takes its type from there: text describes any parameter faithfully (numbers, times and
  // text all read back as written), at the size of the data source's long values.
  if (type != nullptr) *type = SQL_VARCHAR;
  if (size != nullptr) *size = conn_.source().longColumnSize;
  if (digits != nullptr) *digits = 0;
  if (nullable != nullptr) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

SQLRETURN Statement::RowCount(SQLLEN* count) {
  // Stays -1, for not known, after Prepare and after a query; RunExec stores a real sum.
  if (count != nullptr) *count = rowCount_;
  return SQL_SUCCESS;
}

SQLRETURN Statement::MoreResults() {
  // One statement gives one result: after it there is none.
  CloseCursor();
  return SQL_NO_DATA;
}

// With `cursorRequired` a missing cursor is an error, while SQL_CLOSE accepts it. A cursor taken
// away by DropCursor still counts as open for one such call, as CloseCursor then clears the flag.
SQLRETURN Statement::CloseCursorCall(bool cursorRequired) {
  if (cursorRequired && !result_ && !cursorDropped_) {
    return diag_.Error("24000", "Invalid cursor state");
  }
  CloseCursor();
  return SQL_SUCCESS;
}

// Each option clears one thing: closing keeps both kinds of bindings, and unbinding columns or
// resetting parameters leaves an open cursor alone.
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

namespace {

// The member is a template argument, so each instantiation is a plain function that fits the
// attribute table without capturing anything.
template <auto Field>
SQLRETURN SetNumber(Statement& s, SQLPOINTER value) {
  s.*Field = Number(value);
  return SQL_SUCCESS;
}

template <auto Field>
SQLULEN GetNumber(const Statement& s) {
  return s.*Field;
}

// Sizes of rowsets and parameter sets: at least one.
template <auto Field>
SQLRETURN SetCount(Statement& s, SQLPOINTER value) {
  if (Number(value) == 0) return s.diag().Error("HY024", "Invalid attribute value");
  s.*Field = Number(value);
  return SQL_SUCCESS;
}

// The type to cast to is read off the member; decltype of s.*Field is a reference, which has to be
// stripped first. Only the address is kept, so its target must stay valid for as long as calls
// write or read through it.
template <auto Field>
SQLRETURN SetPointer(Statement& s, SQLPOINTER value) {
  s.*Field = static_cast<std::remove_reference_t<decltype(s.*Field)>>(value);
  return SQL_SUCCESS;
}

// Pointers go back as SQLULEN so that they share one getter signature with the numbers.
template <auto Field>
SQLULEN GetPointer(const Statement& s) {
  return reinterpret_cast<SQLULEN>(s.*Field);
}

// An attribute with one value the driver keeps: the same value is accepted, another one
// is refused (HYC00) or changed back to it with a warning (01S02, `changed` says why).
template <SQLULEN Fixed>
SQLRETURN SetFixed(Statement& s, SQLPOINTER value, const char* changed) {
  if (Number(value) == Fixed) return SQL_SUCCESS;
  if (changed == nullptr) return s.diag().Error("HYC00", "Optional feature not implemented");
  return s.diag().Warning("01S02", std::string("Option value changed: ") + changed);
}

template <SQLULEN Fixed>
SQLULEN GetFixed(const Statement&) {
  return Fixed;
}

}  // namespace

// Each entry pairs an identifier with its setter and getter, and a null setter marks an attribute
// that can only be read. The table is built once and shared by all statements, so its functions
// get the statement as an argument.
const Statement::Attribute* Statement::FindAttribute(SQLINTEGER id) {
  static const Attribute kAttributes[] = {
      {SQL_ATTR_ROW_ARRAY_SIZE, SetCount<&Statement::rowArraySize_>,
       GetNumber<&Statement::rowArraySize_>},
      {SQL_ROWSET_SIZE, SetCount<&Statement::rowArraySize_>, GetNumber<&Statement::rowArraySize_>},
      {SQL_ATTR_ROWS_FETCHED_PTR, SetPointer<&Statement::rowsFetched_>,
       GetPointer<&Statement::rowsFetched_>},
      {SQL_ATTR_ROW_STATUS_PTR, SetPointer<&Statement::rowStatus_>,
       GetPointer<&Statement::rowStatus_>},
      {SQL_ATTR_ROW_BIND_TYPE, SetNumber<&Statement::rowBindType_>,
       GetNumber<&Statement::rowBindType_>},
      {SQL_ATTR_ROW_BIND_OFFSET_PTR, SetPointer<&Statement::rowBindOffset_>,
       GetPointer<&Statement::rowBindOffset_>},
      {SQL_ATTR_QUERY_TIMEOUT, SetNumber<&Statement::queryTimeout_>,
       GetNumber<&Statement::queryTimeout_>},
      {SQL_ATTR_MAX_ROWS, SetNumber<&Statement::maxRows_>, GetNumber<&Statement::maxRows_>},
      {SQL_ATTR_NOSCAN, SetNumber<&Statement::noscan_>, GetNumber<&Statement::noscan_>},
      {SQL_ATTR_PARAMSET_SIZE, SetCount<&Statement::paramsetSize_>,
       GetNumber<&Statement::paramsetSize_>},
      {SQL_ATTR_PARAMS_PROCESSED_PTR, SetPointer<&Statement::paramsProcessed_>,
       GetPointer<&Statement::paramsProcessed_>},
      {SQL_ATTR_PARAM_STATUS_PTR, SetPointer<&Statement::paramStatus_>,
       GetPointer<&Statement::paramStatus_>},
      {SQL_ATTR_PARAM_BIND_TYPE,
       [](Statement& s, SQLPOINTER value) {
         // Written out because a pointer to a member of Statement cannot reach a field inside
         // paramLayout_.
         s.paramLayout_.bindType = Number(value);
         return SQLRETURN{SQL_SUCCESS};
       },
       [](const Statement& s) { return s.paramLayout_.bindType; }},
      {SQL_ATTR_PARAM_BIND_OFFSET_PTR,
       [](Statement& s, SQLPOINTER value) {
         s.paramLayout_.bindOffset = static_cast<const SQLLEN*>(value);
         return SQLRETURN{SQL_SUCCESS};
       },
       [](const Statement& s) { return reinterpret_cast<SQLULEN>(s.paramLayout_.bindOffset); }},
      // Forward-only streams from the server; static holds the rows on the client. Keyset
      // and dynamic cursors would need the server to track rows: they become static.
      {SQL_ATTR_CURSOR_TYPE,
       [](Statement& s, SQLPOINTER value) {
         const SQLULEN type = Number(value);
         // The type is stored before the warning is given, so a request for a keyset cursor takes
         // effect as static and reads back as static.
         s.cursorType_ =
             type == SQL_CURSOR_FORWARD_ONLY ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
         if (type == SQL_CURSOR_FORWARD_ONLY || type == SQL_CURSOR_STATIC)
           return SQLRETURN{SQL_SUCCESS};
         return s.diag_.Warning("01S02", "Option value changed: the cursor is static");
       },
       GetNumber<&Statement::cursorType_>},
      {SQL_ATTR_CURSOR_SCROLLABLE,
       [](Statement& s, SQLPOINTER value) {
         // Writes the same field as SQL_ATTR_CURSOR_TYPE, so the two attributes cannot disagree
         // and the one set last wins.
         s.cursorType_ =
             Number(value) == SQL_NONSCROLLABLE ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
         return SQLRETURN{SQL_SUCCESS};
       },
       [](const Statement& s) -> SQLULEN {
         return s.cursorType_ == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE;
       }},
      {SQL_ATTR_CURSOR_SENSITIVITY,
       [](Statement& s, SQLPOINTER value) {
         // Nothing is stored: the other values are accepted and the attribute still reads back as
         // SQL_INSENSITIVE.
         if (Number(value) == SQL_SENSITIVE) {
           return s.diag_.Error("HYC00", "Optional feature not implemented");
         }
         return SQLRETURN{SQL_SUCCESS};
       },
       GetFixed<SQL_INSENSITIVE>},
      {SQL_ATTR_CONCURRENCY,
       [](Statement& s, SQLPOINTER value) {
         // Giving a reason makes SetFixed answer another value with a warning; the entries that
         // pass nullptr refuse it instead.
         return SetFixed<SQL_CONCUR_READ_ONLY>(s, value, "the cursor is read-only");
       },
       GetFixed<SQL_CONCUR_READ_ONLY>},
      {SQL_ATTR_MAX_LENGTH,
       [](Statement& s, SQLPOINTER value) {
         return SetFixed<0>(s, value, "values are not cut short");
       },
       GetFixed<0>},
      {SQL_ATTR_RETRIEVE_DATA,
       [](Statement& s, SQLPOINTER value) {
         return SetFixed<SQL_RD_ON>(s, value, "data is always retrieved");
       },
       GetFixed<SQL_RD_ON>},
      {SQL_ATTR_USE_BOOKMARKS,
       [](Statement& s, SQLPOINTER v) { return SetFixed<0>(s, v, nullptr); }, GetFixed<0>},
      {SQL_ATTR_ASYNC_ENABLE, [](Statement& s, SQLPOINTER v) { return SetFixed<0>(s, v, nullptr); },
       GetFixed<0>},
      {SQL_ATTR_METADATA_ID, [](Statement& s, SQLPOINTER v) { return SetFixed<0>(s, v, nullptr); },
       GetFixed<0>},
      {SQL_ATTR_ENABLE_AUTO_IPD,
       [](Statement& s, SQLPOINTER v) { return SetFixed<0>(s, v, nullptr); }, GetFixed<0>},
      {SQL_ATTR_ROW_NUMBER, nullptr,
       [](const Statement& s) -> SQLULEN {
         // 0 stands for no current row. A static cursor can move back, so its number is the
         // position of the rowset, while a streamed one reports how many rows it has gone through.
         if (!s.onRow_) return 0;
         return s.cursorType_ == SQL_CURSOR_STATIC && s.result_ && s.result_->table()
                    ? static_cast<SQLULEN>(s.rowsetStart_)
                    : s.rowsSeen_;
       }},
  };
  for (const Attribute& attribute : kAttributes) {
    if (attribute.id == id) return &attribute;
  }
  return nullptr;
}

SQLRETURN Statement::SetAttr(SQLINTEGER attribute, SQLPOINTER value) {
  const Attribute* found = FindAttribute(attribute);
  // An unknown attribute and a read-only one, such as SQL_ATTR_ROW_NUMBER, are refused alike.
  if (found == nullptr || found->set == nullptr) {
    return diag_.Error("HY092", "Invalid attribute/option identifier");
  }
  return found->set(*this, value);
}

SQLRETURN Statement::GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
  // The descriptors (SQL_ATTR_APP_ROW_DESC...) are not offered.
  const Attribute* found = FindAttribute(attribute);
  if (found == nullptr) return diag_.Error("HY092", "Invalid attribute/option identifier");
  return WriteNumber(value, found->get(*this), length);
}

}  // namespace qob::odbc
