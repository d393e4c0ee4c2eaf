#pragma once
// An ODBC statement handle: its text and parameters, the execution in progress, and the
// open cursor with its column bindings. Every call but Cancel runs with the connection's
// mutex held (see connection.h).

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "odbc/convert.h"
#include "odbc/diagnostics.h"
#include "odbc/parameters.h"
#include "odbc/result_set.h"
#include "odbc/text.h"
#include "sql/sql.h"

namespace qob::odbc {

class Connection;

struct ColumnBinding {
  SQLSMALLINT cType = SQL_C_DEFAULT;
  SQLPOINTER data = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

class Statement {
 public:
  explicit Statement(Connection& connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Connection& connection() { return conn_; }
  Diagnostics& diag() { return diag_; }

  // Every call but Cancel first lets go of what a cancellation left behind while the
  // statement was idle (the driver manager counts such a cursor as closed).
  void Settle();

  // ---- Running (statement.cc) ---------------------------------------------------------
  SQLRETURN ExecDirect(std::string text);
  SQLRETURN Prepare(std::string text);
  SQLRETURN Execute();
  SQLRETURN ParamData(SQLPOINTER* token);
  SQLRETURN PutData(SQLPOINTER data, SQLLEN length);
  SQLRETURN BindParameter(SQLUSMALLINT number, SQLSMALLINT ioType, const ParamBinding& binding);
  SQLRETURN NumParams(SQLSMALLINT* count);
  SQLRETURN DescribeParam(SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                          SQLSMALLINT* digits, SQLSMALLINT* nullable);
  SQLRETURN RowCount(SQLLEN* count);
  SQLRETURN MoreResults();
  // SQLCloseCursor (24000 without a cursor) and SQLFreeStmt(SQL_CLOSE) (no error).
  SQLRETURN CloseCursorCall(bool cursorRequired);
  SQLRETURN FreeStmt(SQLUSMALLINT option);
  // From any thread: stops the execution in progress. The running call, if any, ends
  // with HY008; an idle statement's cursor closes with its next call.
  SQLRETURN Cancel();

  SQLRETURN SetAttr(SQLINTEGER attribute, SQLPOINTER value);
  SQLRETURN GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length);

  // ---- Results (fetch.cc) -------------------------------------------------------------
  SQLRETURN NumResultCols(SQLSMALLINT* count);
  SQLRETURN DescribeCol(SQLUSMALLINT number, const TextOut& name, SQLSMALLINT* nameLength,
                        SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                        SQLSMALLINT* nullable);
  SQLRETURN ColAttribute(SQLUSMALLINT number, SQLUSMALLINT field, const TextOut& text,
                         SQLSMALLINT* length, SQLLEN* numeric);
  SQLRETURN BindCol(SQLUSMALLINT number, const ColumnBinding& binding);
  SQLRETURN Fetch();
  SQLRETURN FetchScroll(SQLSMALLINT orientation, SQLLEN offset);
  // ODBC 2's form of FetchScroll: the row count and statuses go where the call says.
  SQLRETURN ExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* fetched,
                          SQLUSMALLINT* status);
  SQLRETURN GetData(SQLUSMALLINT number, const ColumnBinding& target);

  // ---- Catalog functions (catalog.cc) -----------------------------------------------
  Connection& conn() { return conn_; }
  // Runs `text` for the driver's own catalog answers.
  sql::Result<sql::Rows> CatalogQuery(std::string_view text, const std::vector<sql::Arg>& args);
  // Makes `result` the statement's cursor.
  SQLRETURN OpenResult(std::unique_ptr<ResultSet> result);
  // Checks the statement may start something new and, unless the answer is the driver's
  // own, claims the session for it.
  SQLRETURN Begin(bool usesSession = true);
  // Records `err`: its SQLSTATE, the server's words and the code as the native error.
  SQLRETURN Fail(const sql::Error& err, SQLLEN row = SQL_NO_ROW_NUMBER);

  // ---- For the connection -------------------------------------------------------------
  void CloseCursor();
  // Closes the cursor after a failure while fetching; the application, which still counts
  // it open, may close it once more.
  void DropCursor();
  bool CursorCancelled() const;
  // Reads the rest of the open result into memory and lets go of the session; false when
  // that would take more than the data source allows (the cursor goes on as it was).
  bool HoldRest();

 private:
  struct Execution {
    sql::Context ctx;
    sql::Context::CancelFunc cancel;
  };
  // What SQLParamData and SQLPutData are gathering.
  struct PendingData {
    std::vector<SQLUSMALLINT> waiting;
    size_t next = 0;  // index in `waiting` of the parameter SQLParamData hands out next
    std::map<SQLUSMALLINT, LateValue> values;
  };
  struct GetDataState {
    SQLUSMALLINT column = 0;
    SQLSMALLINT cType = 0;
    bool started = false;
    bool done = false;
    Pieces pieces;
  };

  void StartExecution();
  void EndExecution();
  // The context of the execution in progress (background when none).
  const sql::Context& ExecutionContext() const;
  SQLRETURN Run(const std::map<SQLUSMALLINT, LateValue>& late);
  SQLRETURN RunQuery(const std::vector<sql::Arg>& args);
  SQLRETURN RunExec(const std::map<SQLUSMALLINT, LateValue>& late);
  SQLRETURN Report(Outcome outcome, SQLLEN row = SQL_NO_ROW_NUMBER,
                   SQLINTEGER column = SQL_NO_COLUMN_NUMBER);
  // Hands out up to `count` rows from the cursor's position; `limited` applies
  // SQL_ATTR_MAX_ROWS (a static cursor held no more rows than that in the first place).
  SQLRETURN FetchRows(SQLULEN count, bool limited);
  // SQLFetchScroll on a static cursor.
  SQLRETURN Scroll(TableResult& table, SQLSMALLINT orientation, SQLLEN offset);
  // No rows in the rowset: the buffers say so.
  void NoRows(SQLULEN count);
  // Writes the current row into the bound buffers as row `row` of the rowset; gives its
  // SQL_ROW_* status.
  SQLUSMALLINT WriteBoundRow(size_t row);
  const Column* ColumnAt(SQLUSMALLINT number);

  // One statement attribute: how SQLSetStmtAttr stores it and SQLGetStmtAttr reads it.
  struct Attribute {
    SQLINTEGER id;
    SQLRETURN (*set)(Statement&, SQLPOINTER);  // null for attributes that are only read
    SQLULEN (*get)(const Statement&);
  };
  static const Attribute* FindAttribute(SQLINTEGER id);

  Connection& conn_;
  Diagnostics diag_;

  std::string text_;
  bool catalogRunning_ = false;  // a catalog function's statements run, not text_
  bool prepared_ = false;
  size_t placeholders_ = 0;
  Parameters params_;
  std::optional<PendingData> pending_;

  std::unique_ptr<ResultSet> result_;
  bool onRow_ = false;
  bool cursorDropped_ = false;
  SQLULEN rowsSeen_ = 0;  // for SQL_ATTR_MAX_ROWS
  // A static cursor's position: the first row of the rowset (1-based), 0 before the first
  // row, the row count + 1 after the last.
  SQLLEN rowsetStart_ = 0;
  SQLULEN lastRowsetSize_ = 0;
  SQLLEN rowCount_ = -1;
  std::vector<std::optional<ColumnBinding>> bindings_;  // by column number
  Pieces boundPieces_;
  GetDataState getData_;

  // execution_ changes under both the connection's mutex and cancelMu_: calls read it
  // under the one, Cancel under the other.
  std::mutex cancelMu_;
  std::optional<Execution> execution_;
  // Set by Cancel, so that calls notice a cancellation without taking a lock.
  std::atomic<bool> cancelled_ = false;
  // Whether the execution's deadline is the connection's (HYT01) rather than the
  // statement's own (HYT00).
  bool connectionDeadline_ = false;

  // Statement attributes.
  SQLULEN rowArraySize_ = 1;
  SQLULEN* rowsFetched_ = nullptr;
  SQLUSMALLINT* rowStatus_ = nullptr;
  SQLULEN rowBindType_ = SQL_BIND_BY_COLUMN;
  SQLLEN* rowBindOffset_ = nullptr;
  SQLULEN queryTimeout_ = 0;  // seconds
  SQLULEN maxRows_ = 0;
  SQLULEN paramsetSize_ = 1;
  SQLULEN* paramsProcessed_ = nullptr;
  SQLUSMALLINT* paramStatus_ = nullptr;
  ParamLayout paramLayout_;
  SQLULEN noscan_ = SQL_NOSCAN_OFF;
  SQLULEN cursorType_ = SQL_CURSOR_FORWARD_ONLY;  // or SQL_CURSOR_STATIC
};

}  // namespace qob::odbc
