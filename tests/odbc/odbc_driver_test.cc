// libqobodbc.so in this process, through unixODBC's driver manager (libodbc), against
// qob-server: so that the driver itself runs under the sanitizers, which a foreign
// program such as python3 or isql cannot load an instrumented driver into. The server
// runs as a program of its own: the driver carries the protocol's message types, which
// may be registered with protobuf once per process.

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/account.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"

namespace {

using namespace std::chrono_literals;
using qob::testing::kPassword;
using qob::testing::kUser;

// A query whose rows come slowly (each one counts a hundred thousand numbers on the
// server) and never end: a fetch loop over it runs until it is stopped.
constexpr char kSlowEndlessQuery[] =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
    "SELECT i, (WITH RECURSIVE w(j) AS (SELECT n.i UNION ALL SELECT j + 1 FROM w "
    "WHERE j < n.i + 100000) SELECT count(*) FROM w) FROM n";

// Turns the first diagnostic record of a handle into "SSSSS message", for example "42000 [QOB]
// near ...". The next ODBC call on the same handle discards its records, so read this straight
// after the call that failed. A message longer than 1023 bytes is cut, which the driver manager
// reports as success with info, so it still passes the check here.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(
          SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
    // Reached when the handle carries no record or is itself null. State() then gives "(no d",
    // which equals no SQLSTATE, so a comparison fails visibly rather than passing by chance.
    return "(no diagnostic)";
  }
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

// The five-character SQLSTATE at the front of Diagnostic(), under the same condition: no other
// call on the handle in between.
std::string State(SQLSMALLINT type, SQLHANDLE handle) {
  return Diagnostic(type, handle).substr(0, 5);
}

// ODBC passes integer attribute values in pointers.
SQLPOINTER IntegerValue(SQLULEN value) {
  // The attribute calls take one pointer parameter for both numbers and addresses. For a numeric
  // attribute the pointer's own bits are the value and nothing is dereferenced.
  return reinterpret_cast<SQLPOINTER>(value);  // NOLINT(performance-no-int-to-ptr)
}

// The handle expression is evaluated only after `call` has run and failed, which is why SetUp can
// pass env_ here while the same call fills it in. ASSERT_TRUE returns from the enclosing function,
// so the macro fits only functions returning void; helpers that return a value use EXPECT_TRUE
// instead. SQL_SUCCESS_WITH_INFO passes too, so a test that cares about the difference compares
// the return code itself.
#define ASSERT_OK(type, handle, call) \
  ASSERT_TRUE(SQL_SUCCEEDED(call)) << #call << ": " << Diagnostic(type, handle)
#define ASSERT_STMT(stmt, call) ASSERT_OK(SQL_HANDLE_STMT, stmt, call)

// Gives each test its own server on an empty scratch directory, plus one ODBC 3 environment,
// connection and statement. Connect(), NewStatement() and Environment() record each handle they
// return, and TearDown frees them, so a test body never frees a handle itself. A test that needs
// other settings opens a further connection beside dbc_.
class OdbcDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rest of the fixture needs the port this server listens on, so it starts first. A fatal
    // failure in SetUp skips the test body but not TearDown, which therefore copes with a null
    // server_ or env_.
    server_ = qob::testing::ServerProcess::Start(dir_.path());
    ASSERT_NE(server_, nullptr);
    ASSERT_OK(SQL_HANDLE_ENV, env_, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_));
    // The version has to be declared before any connection handle is allocated from the
    // environment; the driver manager answers a function sequence error otherwise.
    ASSERT_OK(SQL_HANDLE_ENV, env_,
              SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, IntegerValue(SQL_OV_ODBC3), 0));
    dbc_ = Connect(kPassword);
    ASSERT_NE(dbc_, nullptr);
    stmt_ = NewStatement();
  }

  void TearDown() override {
    // Children go before parents: statements, then connections, then environments. SQLDisconnect
    // frees the statements still on a connection, so freeing them later would hand dead handles to
    // the driver manager, and an environment cannot be freed while it has connections.
    for (SQLHSTMT stmt : statements_) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    for (SQLHDBC dbc : connections_) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    for (SQLHENV env : environments_) SQLFreeHandle(SQL_HANDLE_ENV, env);
    // Stopped last, so that the disconnects above still have a server to talk to, except where the
    // test has killed it.
    if (server_ != nullptr) server_->Stop();
  }

  // Builds the text for SQLDriverConnect. `Driver=` names the library's path rather than a
  // registered driver name, so no driver has to be installed on the machine. `extra` holds further
  // keywords joined by semicolons, such as "fetchSize=10;CursorMemory=2000".
  std::string ConnectionString(const std::string& password, const std::string& extra = "") {
    return std::string("Driver=") + QOB_ODBC_LIBRARY +
           ";Server=127.0.0.1;Port=" + std::to_string(server_->port()) + ";UID=" + kUser +
           ";PWD=" + password + ";" + extra;
  }

  // A connection, or null with the driver's diagnostic in `failure`.
  SQLHDBC Connect(const std::string& password, const std::string& extra = "",
                  std::string* failure = nullptr, SQLHENV env = nullptr) {
    SQLHDBC dbc = nullptr;
    // Without `env` the connection belongs to the fixture's ODBC 3 environment; a test of another
    // ODBC version passes one from Environment().
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env ? env : env_, &dbc))) return nullptr;
    // A local copy, because SQLDriverConnect takes its input as a pointer to non-const characters.
    std::string text = ConnectionString(password, extra);
    // SQL_DRIVER_NOPROMPT makes an incomplete or refused connection string fail at once instead of
    // asking the user.
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      // The records belong to the handle, so the text has to be copied out before the handle is
      // freed below.
      if (failure != nullptr) *failure = Diagnostic(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      return nullptr;
    }
    // Only handles that did connect are recorded, so TearDown has no unconnected one to
    // disconnect.
    connections_.push_back(dbc);
    return dbc;
  }

  // A statement on `dbc`, or on the fixture's connection when none is given. It uses EXPECT_TRUE
  // since it must return a value: after a failed allocation the test goes on with a null handle
  // and fails at its next call.
  SQLHSTMT NewStatement(SQLHDBC dbc = nullptr) {
    SQLHSTMT stmt = nullptr;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc ? dbc : dbc_, &stmt)));
    statements_.push_back(stmt);
    return stmt;
  }

  // Executes directly and returns the raw code, so that callers can expect failures as well. The
  // length is SQL_NTS, so the text ends at its first NUL. The const_cast only meets ODBC's
  // non-const signature.
  SQLRETURN Run(SQLHSTMT stmt, const std::string& sql) {
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  }

  // The single integer a query gives.
  int64_t Count(SQLHSTMT stmt, const std::string& sql) {
    // Starts at -1, which no count(*) gives, so a query that failed cannot pass for a count of 0.
    int64_t value = -1;
    SQLLEN indicator = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(Run(stmt, sql))) << Diagnostic(SQL_HANDLE_STMT, stmt);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SBIGINT, &value, 0, &indicator)));
    // An open cursor would make the next execution on this statement an invalid cursor state, so
    // it is closed even though only one row was wanted.
    SQLCloseCursor(stmt);
    return value;
  }

  // The columns `numbers` of every row left, as text joined by "|" ("NULL" for NULL).
  std::vector<std::string> Fetched(SQLHSTMT stmt, std::initializer_list<SQLUSMALLINT> numbers) {
    // Reads to the end of the result and closes the cursor, so the statement can be used again at
    // once. Column numbers are given in ascending order, the order in which SQLGetData is sure to
    // work.
    std::vector<std::string> rows;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
      std::string row;
      for (SQLUSMALLINT number : numbers) {
        // Values asked for through this helper have to be shorter than 256 bytes: a longer one
        // would be cut to 255 and still count as a success.
        char text[256] = {};
        SQLLEN length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, number, SQL_C_CHAR, text, sizeof text, &length)))
            << Diagnostic(SQL_HANDLE_STMT, stmt);
        // The second condition keeps the separator when the values so far are empty. For columns
        // {1, 2} holding "" and "x", `row` is still empty at column 2, but 2 is not the first
        // number, so the result is "|x" and not "x".
        if (!row.empty() || number != *numbers.begin()) row += "|";
        // For NULL only the indicator says so; the buffer is left as it was, and would read as an
        // empty string.
        row += length == SQL_NULL_DATA ? "NULL" : text;
      }
      rows.push_back(row);
    }
    // The loop also ends on an error, so the last code must be the end of the data; otherwise a
    // result broken off halfway would look like a short one.
    EXPECT_EQ(rc, SQL_NO_DATA) << Diagnostic(SQL_HANDLE_STMT, stmt);
    SQLCloseCursor(stmt);
    return rows;
  }

  // An environment of its own, for an application of ODBC version `version`.
  SQLHENV Environment(SQLULEN version) {
    // The ODBC version belongs to the environment and is fixed before it has connections, so each
    // version under test needs a separate one. Pass the result to Connect().
    SQLHENV env = nullptr;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, IntegerValue(version), 0)));
    environments_.push_back(env);
    return env;
  }

  // Declared before server_ and so destroyed after it: the directory outlives the object of the
  // server that works in it.
  qob::testing::ScratchDir dir_;
  std::unique_ptr<qob::testing::ServerProcess> server_;
  std::vector<SQLHENV> environments_;  // freed after their connections
  // The ODBC 3 environment of SetUp. It is not in environments_, and TearDown frees it on its own.
  SQLHENV env_ = nullptr;
  // The default connection and, below it, the default statement. Both are also in the vectors,
  // which do the freeing, so freeing either one directly would free it twice.
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  std::vector<SQLHDBC> connections_;
  std::vector<SQLHSTMT> statements_;
};

// Sends five types through bound parameters, one row per execution, then reads them back two rows
// at a time through bound column arrays.
TEST_F(OdbcDriverTest, BoundParametersGoInAndRowArraysComeOut) {
  ASSERT_STMT(stmt_, Run(stmt_,
                         "CREATE TABLE t (id INT64, name TEXT, price DOUBLE, data BLOB, "
                         "at TIMESTAMP)"));
  ASSERT_STMT(stmt_, SQLPrepare(stmt_, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?, ?, ?)", SQL_NTS));
  SQLSMALLINT count = 0;
  ASSERT_STMT(stmt_, SQLNumParams(stmt_, &count));
  EXPECT_EQ(count, 5);

  // Binding stores addresses, not values: each SQLExecute below reads these variables as they are
  // at that moment. They must therefore stay alive and in place until the last execution.
  int64_t id = 0;
  SQLWCHAR name[16] = {};
  double price = 0;
  unsigned char data[4] = {0, 0x22, 0x5c, 0xff};  // a NUL, a quote and a backslash
  SQL_TIMESTAMP_STRUCT at{2021, 12, 10, 18, 2, 59, 500000000};
  // These lengths count bytes, also for the UTF-16 name. The price's indicator is used only to
  // switch between a value and NULL.
  SQLLEN nameLength = 0, dataLength = sizeof data, priceIndicator = 0;
  // With a null indicator pointer a fixed-length parameter is always taken as a value, never as
  // NULL.
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                      &id, 0, nullptr));
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 15, 0,
                                      name, sizeof name, &nameLength));
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                      &price, 0, &priceIndicator));
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0,
                                      data, sizeof data, &dataLength));
  // The size is the length of the text form: 19 characters for "2021-12-10 18:02:59", one for the
  // point and 9 fraction digits make 29. The fraction counts nanoseconds, so 500000000 is half a
  // second.
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 5, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                      SQL_TYPE_TIMESTAMP, 29, 9, &at, 0, nullptr));
  // Chosen for what could break on the way: a letter outside ASCII, both kinds of quote, and a
  // character that takes two UTF-16 units.
  const std::u16string names[] = {u"zéro", u"één'\"", u"𝄞 three"};
  for (int i = 0; i < 3; ++i) {
    id = i;
    // No terminator is copied, since the length set next bounds the value. The names have 4, 5 and
    // 8 units, so 8, 10 and 16 bytes are sent.
    std::copy(names[i].begin(), names[i].end(), name);
    nameLength = static_cast<SQLLEN>(names[i].size() * sizeof(SQLWCHAR));
    price = i + 0.25;
    // Row 1 goes in as NULL although `price` holds 1.25 at that moment: SQL_NULL_DATA overrides
    // the buffer.
    priceIndicator = i == 1 ? SQL_NULL_DATA : 0;
    ASSERT_STMT(stmt_, SQLExecute(stmt_));
    SQLLEN affected = 0;
    ASSERT_STMT(stmt_, SQLRowCount(stmt_, &affected));
    EXPECT_EQ(affected, 1);
  }

  // Two rows per fetch, column-wise: the third row comes alone, then the end.
  SQLHSTMT select = NewStatement();
  constexpr SQLULEN kRows = 2;
  SQLULEN fetched = 0;
  // One status per row of the rowset. The driver writes this array and `fetched` on each fetch, so
  // both have to outlive the cursor's use.
  SQLUSMALLINT status[kRows] = {};
  ASSERT_STMT(select, SQLSetStmtAttr(select, SQL_ATTR_ROW_ARRAY_SIZE, IntegerValue(kRows), 0));
  ASSERT_STMT(select, SQLSetStmtAttr(select, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
  ASSERT_STMT(select, SQLSetStmtAttr(select, SQL_ATTR_ROW_STATUS_PTR, status, 0));
  int64_t ids[kRows];
  char names8[kRows][32];
  double prices[kRows];
  unsigned char bytes[kRows][8];
  SQL_TIMESTAMP_STRUCT ats[kRows];
  SQLLEN nameLengths[kRows], priceIndicators[kRows], byteLengths[kRows];
  ASSERT_STMT(select, SQLBindCol(select, 1, SQL_C_SBIGINT, ids, 0, nullptr));
  // In column-wise binding the buffer length is also the stride: row i of this column lands at
  // names8 + i * 32, and its length in nameLengths[i]. For the fixed-length types the stride is
  // the size of the C type and the length given is ignored.
  ASSERT_STMT(select, SQLBindCol(select, 2, SQL_C_CHAR, names8, 32, nameLengths));
  ASSERT_STMT(select, SQLBindCol(select, 3, SQL_C_DOUBLE, prices, 0, priceIndicators));
  ASSERT_STMT(select, SQLBindCol(select, 4, SQL_C_BINARY, bytes, 8, byteLengths));
  ASSERT_STMT(select, SQLBindCol(select, 5, SQL_C_TYPE_TIMESTAMP, ats, 0, nullptr));
  ASSERT_STMT(select, Run(select, "SELECT id, name, price, data, at FROM t ORDER BY id"));

  ASSERT_STMT(select, SQLFetchScroll(select, SQL_FETCH_NEXT, 0));
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[1], 1);
  EXPECT_STREQ(names8[0], "zéro");  // UTF-16 in, UTF-8 out
  EXPECT_STREQ(names8[1], "één'\"");
  EXPECT_EQ(prices[0], 0.25);
  EXPECT_EQ(priceIndicators[1], SQL_NULL_DATA);
  // All four bytes have to come back: a driver that treated the BLOB as text would stop at the NUL
  // in its first position.
  EXPECT_EQ(byteLengths[0], 4);
  EXPECT_EQ(std::memcmp(bytes[0], data, 4), 0);
  EXPECT_EQ(ats[0].year, 2021);
  EXPECT_EQ(ats[0].second, 59);
  EXPECT_EQ(ats[0].fraction, 500000000u);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);

  // The last rowset is partial: one row in slot 0. Slot 1 is marked SQL_ROW_NOROW and its buffers
  // mean nothing, so only its status is checked.
  ASSERT_STMT(select, SQLFetch(select));
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(ids[0], 2);
  EXPECT_STREQ(names8[0], "𝄞 three");
  EXPECT_EQ(status[1], SQL_ROW_NOROW);
  EXPECT_EQ(SQLFetch(select), SQL_NO_DATA);
}

TEST_F(OdbcDriverTest, LongValuesGoInAndComeOutInPieces) {
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE docs (body TEXT)"));
  std::string body;
  // The body is a little over 20000 bytes. The letter ä takes two of them in UTF-8, so a cut made
  // by byte count can fall inside a character.
  for (int i = 0; body.size() < 20000; ++i) body += "ä line " + std::to_string(i) + "\n";

  // In: data at execution, sent in pieces of 1000 bytes. The parameter's buffer is only the
  // token that SQLParamData gives back.
  SQLLEN atExecution = SQL_DATA_AT_EXEC;
  char token = 0;
  ASSERT_STMT(stmt_, SQLPrepare(stmt_, (SQLCHAR*)"INSERT INTO docs VALUES (?)", SQL_NTS));
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                                      &token, 0, &atExecution));
  // The exchange has a fixed order. SQLExecute answers SQL_NEED_DATA, the first SQLParamData names
  // the parameter wanted, SQLPutData appends pieces, and the second SQLParamData closes the value
  // and runs the INSERT.
  ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  SQLPOINTER given = nullptr;
  ASSERT_EQ(SQLParamData(stmt_, &given), SQL_NEED_DATA);
  EXPECT_EQ(given, &token);
  for (size_t at = 0; at < body.size(); at += 1000) {
    std::string piece = body.substr(at, 1000);
    ASSERT_STMT(stmt_, SQLPutData(stmt_, piece.data(), static_cast<SQLLEN>(piece.size())));
  }
  ASSERT_STMT(stmt_, SQLParamData(stmt_, &given));

  // Out: 01004 with what is left, until the last piece; then no more data.
  SQLHSTMT select = NewStatement();
  ASSERT_STMT(select, Run(select, "SELECT body FROM docs"));
  ASSERT_STMT(select, SQLFetch(select));
  std::string read;
  // Room for 1000 bytes and the terminating NUL that SQLGetData writes after each piece.
  char piece[1001];
  SQLLEN left = 0;
  SQLRETURN rc;
  // Each call goes on where the one before stopped, and returns SQL_SUCCESS_WITH_INFO as long as
  // the value does not fit the buffer.
  while ((rc = SQLGetData(select, 1, SQL_C_CHAR, piece, sizeof piece, &left)) ==
         SQL_SUCCESS_WITH_INFO) {
    EXPECT_EQ(State(SQL_HANDLE_STMT, select), "01004");
    // `left` counts what remained before this call, the piece just returned included. It is
    // therefore compared before `read` grows; on the first call it is the whole body's size.
    EXPECT_EQ(left, static_cast<SQLLEN>(body.size() - read.size()));
    read += piece;
  }
  ASSERT_EQ(rc, SQL_SUCCESS);
  // The last piece fits and comes with SQL_SUCCESS, which ends the loop before it has been
  // appended.
  read += piece;
  EXPECT_EQ(read, body);
  EXPECT_EQ(SQLGetData(select, 1, SQL_C_CHAR, piece, sizeof piece, &left), SQL_NO_DATA);
}

TEST_F(OdbcDriverTest, ConversionFailuresCarryTheirStates) {
  // A query with one value, the C type asked for, and the return code and SQLSTATE that must
  // follow. 300 lies outside -128 to 127 and is an error, while 2.5 as an integer loses only its
  // fraction and is a warning.
  struct Case {
    const char* query;
    SQLSMALLINT cType;
    SQLRETURN rc;
    const char* state;
  };
  const Case cases[] = {
      {"SELECT 300", SQL_C_STINYINT, SQL_ERROR, "22003"},
      {"SELECT 'abc'", SQL_C_SLONG, SQL_ERROR, "22018"},
      {"SELECT 2.5", SQL_C_SLONG, SQL_SUCCESS_WITH_INFO, "01S07"},
      {"SELECT NULL", SQL_C_SLONG, SQL_ERROR, "22002"},  // no indicator given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_STMT(stmt_, Run(stmt_, c.query));
    ASSERT_STMT(stmt_, SQLFetch(stmt_));
    // Wide enough for each C type in the table.
    int64_t value = 0;
    // The null indicator matters to the last case: with nowhere to report NULL, the driver has to
    // fail with 22002.
    EXPECT_EQ(SQLGetData(stmt_, 1, c.cType, &value, sizeof value, nullptr), c.rc);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state);
    SQLCloseCursor(stmt_);
  }
}

TEST_F(OdbcDriverTest, FailuresCarryTheirStatesAndNeverThePassword) {
  std::string failure;
  EXPECT_EQ(Connect("wrong-password", "", &failure), nullptr);
  EXPECT_EQ(failure.substr(0, 5), "28000") << failure;
  // Applications tend to log diagnostics, so the text must not repeat what the connection string
  // held.
  EXPECT_EQ(failure.find("wrong-password"), std::string::npos) << failure;

  ASSERT_EQ(Run(stmt_, "SELEC 1"), SQL_ERROR);
  const std::string refused = Diagnostic(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(refused.substr(0, 5), "42000");
  EXPECT_NE(refused.find("syntax error"), std::string::npos) << refused;  // the server's words

  // The server goes away: the next statement has lost its link, and the connection says so.
  server_->Kill();
  // The driver has no notice of the killed server until it makes a call, so this statement is what
  // discovers the loss.
  EXPECT_EQ(Run(stmt_, "SELECT 1"), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "08S01");
  SQLUINTEGER dead = SQL_CD_FALSE;
  // A failed statement must also mark its connection as dead, since connection pools ask this
  // attribute before they hand a connection out again.
  ASSERT_OK(SQL_HANDLE_DBC, dbc_,
            SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
  EXPECT_EQ(dead, SQL_CD_TRUE);
  // A new connection that cannot be made is 08001, unlike the 08S01 of an established link that
  // broke.
  EXPECT_EQ(Connect(kPassword, "", &failure), nullptr);
  EXPECT_EQ(failure.substr(0, 5), "08001") << failure;
}

// Checks a rollback from the same session and a commit from another one, as only another session
// shows that the row was really committed.
TEST_F(OdbcDriverTest, ManualCommitEndsTransactionsWithCommitAndRollback) {
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE tx (a INTEGER)"));
  // Switched off only after the table has been created, so that the CREATE TABLE is committed by
  // itself and is not undone by the rollback below.
  ASSERT_OK(SQL_HANDLE_DBC, dbc_,
            SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, IntegerValue(SQL_AUTOCOMMIT_OFF), 0));
  // This connection keeps the default autocommit, so each of the watcher's queries sees what is
  // committed by then.
  SQLHDBC other = Connect(kPassword);
  ASSERT_NE(other, nullptr);
  SQLHSTMT watcher = NewStatement(other);

  ASSERT_STMT(stmt_, Run(stmt_, "INSERT INTO tx VALUES (1)"));
  ASSERT_OK(SQL_HANDLE_DBC, dbc_, SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK));
  EXPECT_EQ(Count(stmt_, "SELECT count(*) FROM tx"), 0);

  ASSERT_STMT(stmt_, Run(stmt_, "INSERT INTO tx VALUES (2)"));
  ASSERT_OK(SQL_HANDLE_DBC, dbc_, SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT));
  // The count is 1 and not 2: row 2 was committed, and row 1 went with the rollback.
  EXPECT_EQ(Count(watcher, "SELECT count(*) FROM tx"), 1);  // seen from another session
}

// Three hundred rows 1..300 into `table` (id INTEGER).
std::string FillStatement(const std::string& table) {
  return "INSERT INTO " + table +
         " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
         "SELECT i FROM n";
}

TEST_F(OdbcDriverTest, TheDriverVersionIsThePackagesInOdbcsForm) {
  char version[32] = {};
  SQLSMALLINT length = 0;
  ASSERT_OK(SQL_HANDLE_DBC, dbc_,
            SQLGetInfo(dbc_, SQL_DRIVER_VER, version, sizeof version, &length));
  // The length leaves out the terminating NUL: 2 + 1 + 2 + 1 + 4 characters.
  EXPECT_EQ(length, 10) << version;  // "01.01.0000"
  int major = -1, minor = -1, patch = -1;
  ASSERT_EQ(std::sscanf(version, "%d.%d.%d", &major, &minor, &patch), 3) << version;
  // %d reads the padded parts as decimal numbers and drops their zeros, so "01.01.0000" becomes 1,
  // 1 and 0 and is compared as "1.1.0".
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
            QOB_PACKAGE_VERSION);
}

// Two statements share a connection and a transaction: one writes to a table while the other is
// still reading it. Neither may disturb the other.
TEST_F(OdbcDriverTest, StatementsInterleaveInsideOneTransaction) {
  // Starts at 1 so that the 0 expected below must have been written by the driver.
  SQLUSMALLINT activities = 1;
  ASSERT_OK(SQL_HANDLE_DBC, dbc_,
            SQLGetInfo(dbc_, SQL_MAX_CONCURRENT_ACTIVITIES, &activities, 0, nullptr));
  EXPECT_EQ(activities, 0);  // no limit

  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE items (id INTEGER)"));
  ASSERT_STMT(stmt_, Run(stmt_, FillStatement("items")));
  // Small batches: the reader's rows are still streaming when the writer runs.
  SQLHDBC dbc = Connect(kPassword, "fetchSize=10");
  ASSERT_NE(dbc, nullptr);
  ASSERT_OK(SQL_HANDLE_DBC, dbc,
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, IntegerValue(SQL_AUTOCOMMIT_OFF), 0));
  // Both are on the same connection, and so in the same session and transaction, while stmt_
  // belongs to a different one.
  SQLHSTMT reader = NewStatement(dbc), writer = NewStatement(dbc);
  int64_t id = 0;
  // Each fetch overwrites `id`, so the loop below needs no SQLGetData.
  ASSERT_STMT(reader, SQLBindCol(reader, 1, SQL_C_SBIGINT, &id, 0, nullptr));
  ASSERT_STMT(reader, Run(reader, "SELECT id FROM items ORDER BY id"));
  ASSERT_STMT(reader, SQLFetch(reader));
  EXPECT_EQ(id, 1);

  ASSERT_STMT(writer, Run(writer, "INSERT INTO items VALUES (1000)"));
  EXPECT_EQ(Count(writer, "SELECT count(*) FROM items"), 301);  // its own write, uncommitted
  EXPECT_EQ(Count(stmt_, "SELECT count(*) FROM items"), 300);   // another session

  // Row 1 has been read, so 2 is next. The loop stops at the first row out of sequence, and after
  // row 300 `expected` stands at 301. The writer's row 1000 would sort last; if the open cursor
  // showed it, the loop would end with a successful fetch instead of SQL_NO_DATA.
  int64_t expected = 2;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(reader)) && id == expected) ++expected;
  EXPECT_EQ(rc, SQL_NO_DATA) << "row " << expected << " read as " << id;
  EXPECT_EQ(expected, 301);
  // Takes back the writer's row 1000, which leaves the 300 rows filled in at the start.
  ASSERT_OK(SQL_HANDLE_DBC, dbc, SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK));
  EXPECT_EQ(Count(writer, "SELECT count(*) FROM items"), 300);
}

// The same two statements on one connection as in the interleaving test, but with a CursorMemory
// too small for the rows the reader still has to come. The second statement is refused, and the
// reader must not suffer from it.
TEST_F(OdbcDriverTest, AnOpenResultTooLargeToHoldKeepsStreamingAndRefusesTheOtherStatement) {
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE items (id INTEGER)"));
  ASSERT_STMT(stmt_, Run(stmt_, FillStatement("items")));
  SQLHDBC dbc = Connect(kPassword, "fetchSize=10;CursorMemory=2000");
  ASSERT_NE(dbc, nullptr);
  SQLHSTMT reader = NewStatement(dbc), other = NewStatement(dbc);
  int64_t id = 0;
  ASSERT_STMT(reader, SQLBindCol(reader, 1, SQL_C_SBIGINT, &id, 0, nullptr));
  ASSERT_STMT(reader, Run(reader, "SELECT id FROM items ORDER BY id"));
  ASSERT_STMT(reader, SQLFetch(reader));
  // Run while the reader has taken one row of 300. The refusal falls on the newcomer, and its
  // message names the setting to raise.
  EXPECT_EQ(Run(other, "SELECT 5"), SQL_ERROR);
  const std::string refused = Diagnostic(SQL_HANDLE_STMT, other);
  EXPECT_EQ(refused.substr(0, 5), "HY001");
  EXPECT_NE(refused.find("CursorMemory"), std::string::npos) << refused;

  int64_t expected = 2;  // nothing lost of what was read ahead
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(reader)) && id == expected) ++expected;
  EXPECT_EQ(rc, SQL_NO_DATA);
  EXPECT_EQ(expected, 301);
  // The reader has reached its end, though its cursor was not closed, and that is enough for the
  // other statement to run.
  EXPECT_EQ(Count(other, "SELECT 5"), 5);
}

// Walks a five-row result with rowsets of two through the fetch orientations, with the edges at
// both ends.
TEST_F(OdbcDriverTest, StaticCursorScrollsInEveryDirection) {
  SQLUINTEGER attributes = 0;
  ASSERT_OK(SQL_HANDLE_DBC, dbc_,
            SQLGetInfo(dbc_, SQL_STATIC_CURSOR_ATTRIBUTES1, &attributes, 0, nullptr));
  // Only these three bits are looked at; the driver may report more.
  EXPECT_EQ(attributes & (SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE),
            SQLUINTEGER{SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE});

  constexpr SQLULEN kRowset = 2;
  SQLULEN fetched = 0;
  int64_t ids[kRowset] = {};
  // The cursor type has to be chosen before the statement is executed; it cannot change while a
  // cursor is open.
  ASSERT_STMT(stmt_,
              SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, IntegerValue(SQL_CURSOR_STATIC), 0));
  ASSERT_STMT(stmt_, SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, IntegerValue(kRowset), 0));
  ASSERT_STMT(stmt_, SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
  ASSERT_STMT(stmt_, SQLBindCol(stmt_, 1, SQL_C_SBIGINT, ids, 0, nullptr));
  ASSERT_STMT(stmt_, Run(stmt_,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < 5) SELECT i FROM n"));
  // Each step moves from where the one before left the cursor; rows 1 to 5, two at a time.
  struct Step {
    // `offset` counts only for RELATIVE and ABSOLUTE. `rows` is the rowset expected, empty at
    // SQL_NO_DATA, and `state` stays empty where no diagnostic is expected.
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN rc;
    std::vector<int64_t> rows;
    const char* state = "";
  };
  // clang-format off
  const Step steps[] = {
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, {1, 2}},
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, {3, 4}},
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, {5}},
      {SQL_FETCH_NEXT, 0, SQL_NO_DATA, {}},                          // after the end
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, {4, 5}},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, {2, 3}},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS_WITH_INFO, {1, 2}, "01S06"},  // would start at 0
      {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, {}},                         // before the start
      {SQL_FETCH_RELATIVE, 3, SQL_SUCCESS, {3, 4}},
      {SQL_FETCH_RELATIVE, -1, SQL_SUCCESS, {2, 3}},
      {SQL_FETCH_RELATIVE, -2, SQL_SUCCESS_WITH_INFO, {1, 2}, "01S06"},
      {SQL_FETCH_ABSOLUTE, -1, SQL_SUCCESS, {5}},
      {SQL_FETCH_ABSOLUTE, -6, SQL_NO_DATA, {}},
      {SQL_FETCH_LAST, 0, SQL_SUCCESS, {4, 5}},
      {SQL_FETCH_FIRST, 0, SQL_SUCCESS, {1, 2}},
      {SQL_FETCH_ABSOLUTE, 6, SQL_NO_DATA, {}},
      {SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, {}},
      {SQL_FETCH_ABSOLUTE, 3, SQL_SUCCESS, {3, 4}},
  };
  // clang-format on
  int number = 0;
  // The order of the steps matters. After the end, PRIOR gives the last full rowset {4, 5}. From a
  // rowset starting at 2, PRIOR would start at 0, so it is moved to row 1 with the warning 01S06.
  // ABSOLUTE counts from the end when negative: -1 is row 5, and -6 falls before row 1 and gives
  // no data.
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++number));
    // The exact code is compared, since success and success with a warning are different outcomes
    // here.
    ASSERT_EQ(SQLFetchScroll(stmt_, step.orientation, step.offset), step.rc)
        << Diagnostic(SQL_HANDLE_STMT, stmt_);
    if (*step.state != '\0') {
      EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), step.state);
    }
    // Also checks that the count goes to 0 when a step finds no data. The assertion is fatal
    // because the loop below relies on it: slots of `ids` past the count still hold rows of
    // earlier steps.
    ASSERT_EQ(fetched, step.rows.size());
    for (size_t i = 0; i < step.rows.size(); ++i) EXPECT_EQ(ids[i], step.rows[i]);
  }
  SQLULEN row = 0;
  ASSERT_STMT(stmt_, SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr));
  // The last step was ABSOLUTE 3, so the rowset starts at row 3.
  EXPECT_EQ(row, 3u);

  // The default cursor streams forward only.
  SQLHSTMT forward = NewStatement();
  // No cursor type is set on this statement, so going backwards has to be refused, even on a
  // result of one row.
  ASSERT_STMT(forward, Run(forward, "SELECT 1"));
  EXPECT_EQ(SQLFetchScroll(forward, SQL_FETCH_PRIOR, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, forward), "HY106");
}

// A thousand rows of 100 digits are about 100000 bytes, ten times the 10000 allowed. The error has
// to come from the execution itself.
TEST_F(OdbcDriverTest, AStaticCursorBeyondTheMemoryAllowedFailsAndTheSessionGoesOn) {
  SQLHDBC dbc = Connect(kPassword, "CursorMemory=10000");
  ASSERT_NE(dbc, nullptr);
  SQLHSTMT stmt = NewStatement(dbc);
  ASSERT_STMT(stmt, SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, IntegerValue(SQL_CURSOR_STATIC), 0));
  EXPECT_EQ(Run(stmt,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                "SELECT printf('%0100d', i) FROM n"),
            SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY001");
  // The same statement, still with a static cursor, has to work once its result is small enough.
  EXPECT_EQ(Count(stmt, "SELECT 7"), 7);
}

TEST_F(OdbcDriverTest, CancelFromAnotherThreadStopsTheFetch) {
  // One row per batch, so the fetch loop keeps going back to the server and the cancel meets a
  // fetch at work.
  SQLHDBC dbc = Connect(kPassword, "fetchSize=1");
  ASSERT_NE(dbc, nullptr);
  SQLHSTMT stmt = NewStatement(dbc);
  ASSERT_STMT(stmt, Run(stmt, kSlowEndlessQuery));
  // SQLCancel is the ODBC call meant for a statement that is busy in another thread. The handle is
  // captured by value, and the join below ends the thread before the handle is freed.
  std::thread canceller([stmt] {
    // Gives the loop below time to be in the middle of its fetches when the cancel comes.
    std::this_thread::sleep_for(300ms);
    SQLCancel(stmt);
  });
  SQLRETURN rc;
  // Nothing else bounds this loop: the query has no last row, so only the cancel or another
  // failure ends it.
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
  }
  // Joined before the first check, because destroying a thread that is still joinable ends the
  // whole process.
  canceller.join();
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY008");
  EXPECT_EQ(Count(stmt, "SELECT 7"), 7);  // the statement and its session go on
}

TEST_F(OdbcDriverTest, QueryTimeoutEndsTheFetch) {
  // Inside a transaction as well as without one.
  for (SQLULEN autocommit : {SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_OFF}) {
    SCOPED_TRACE("autocommit " + std::to_string(autocommit));
    // A fresh connection for each pass, so the autocommit setting and the state left by a timeout
    // do not carry over.
    SQLHDBC dbc = Connect(kPassword, "fetchSize=1");
    ASSERT_NE(dbc, nullptr);
    ASSERT_OK(SQL_HANDLE_DBC, dbc,
              SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, IntegerValue(autocommit), 0));
    SQLHSTMT stmt = NewStatement(dbc);
    // The timeout is in seconds. It has to end the fetching as well, since the execution of this
    // query succeeds before the time is up.
    ASSERT_STMT(stmt, SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, IntegerValue(1), 0));
    ASSERT_STMT(stmt, Run(stmt, kSlowEndlessQuery));
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    }
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HYT00");
    ASSERT_STMT(stmt, SQLCloseCursor(stmt));

    // A statement whose first row never comes.
    rc = Run(
        stmt,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
    // The timeout may come out of the execution or only out of the first fetch, and either is
    // accepted. count(*) over an endless query has no row to give.
    if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HYT00");
  }
}

TEST_F(OdbcDriverTest, CatalogFunctionsAnswerInTheirStandardShapes) {
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE people (id INT64 NOT NULL, name VARCHAR(20))"));
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE VIEW named AS SELECT name FROM people"));

  // The pattern "%" matches each table name; the other arguments are null and restrict nothing.
  ASSERT_STMT(stmt_, SQLTables(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0));
  SQLSMALLINT columns = 0;
  ASSERT_STMT(stmt_, SQLNumResultCols(stmt_, &columns));
  EXPECT_EQ(columns, 5);
  std::vector<std::string> found;
  char name[64], type[16];
  SQLLEN length;
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
    // Columns 3 and 4 of this result are the table's name and its type.
    ASSERT_STMT(stmt_, SQLGetData(stmt_, 3, SQL_C_CHAR, name, sizeof name, &length));
    ASSERT_STMT(stmt_, SQLGetData(stmt_, 4, SQL_C_CHAR, type, sizeof type, &length));
    found.push_back(std::string(name) + ":" + type);
  }
  // The rows are ordered by type before name, so "people" comes first as a TABLE although "named"
  // sorts before it.
  EXPECT_EQ(found, (std::vector<std::string>{"people:TABLE", "named:VIEW"}));
  SQLCloseCursor(stmt_);

  // Search patterns: "%" and "_" as wildcards, a backslash before either takes it as it
  // is, letters in either case.
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE peo_le (a INT)"));
  // The unescaped "_" stands for one character, so "peo_le" finds "people" too, while the escaped
  // one finds only itself. Results come in name order, and "_" sorts before "p".
  struct Pattern {
    const char* pattern;
    std::vector<std::string> tables;
  } patterns[] = {
      {"peo_le", {"peo_le", "people"}},
      {"peo\\_le", {"peo_le"}},
      {"P%E", {"peo_le", "people"}},
      {"%m%", {"named"}},
      {"people%x", {}},
  };
  for (const Pattern& p : patterns) {
    ASSERT_STMT(stmt_,
                SQLTables(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)p.pattern, SQL_NTS, nullptr, 0));
    EXPECT_EQ(Fetched(stmt_, {3}), p.tables) << p.pattern;
  }

  ASSERT_STMT(stmt_,
              SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"people", SQL_NTS, nullptr, 0));
  ASSERT_STMT(stmt_, SQLNumResultCols(stmt_, &columns));
  EXPECT_EQ(columns, 18);
  SQLSMALLINT dataType = 0, nullable = 0;
  SQLINTEGER size = 0;
  ASSERT_STMT(stmt_, SQLFetch(stmt_));
  // Columns 4, 5, 7 and 11 of SQLColumns are the name, the data type, the size and the
  // nullability. The rows follow the order of the table's definition: id, then name.
  SQLGetData(stmt_, 4, SQL_C_CHAR, name, sizeof name, &length);
  SQLGetData(stmt_, 5, SQL_C_SSHORT, &dataType, 0, &length);
  SQLGetData(stmt_, 11, SQL_C_SSHORT, &nullable, 0, &length);
  EXPECT_STREQ(name, "id");
  EXPECT_EQ(dataType, SQL_BIGINT);
  EXPECT_EQ(nullable, SQL_NO_NULLS);
  ASSERT_STMT(stmt_, SQLFetch(stmt_));
  SQLGetData(stmt_, 5, SQL_C_SSHORT, &dataType, 0, &length);
  SQLGetData(stmt_, 7, SQL_C_SLONG, &size, 0, &length);
  // VARCHAR(20) is reported as the wide type, and its size is the declared 20.
  EXPECT_EQ(dataType, SQL_WVARCHAR);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

TEST_F(OdbcDriverTest, ParametersAreDescribedAsTextThatRoundTrips) {
  SQLSMALLINT type = 0, digits = -1, nullable = 0;
  SQLULEN size = 0;
  EXPECT_EQ(SQLDescribeParam(stmt_, 1, &type, &size, &digits, &nullable), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY010");  // nothing prepared

  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE notes (id INTEGER, body TEXT, data BLOB)"));
  ASSERT_STMT(stmt_, SQLPrepare(stmt_, (SQLCHAR*)"INSERT INTO notes VALUES (?, ?, ?)", SQL_NTS));
  // Parameter 3 goes into a BLOB column and is still described as text: the description does not
  // depend on the target column.
  ASSERT_STMT(stmt_, SQLDescribeParam(stmt_, 3, &type, &size, &digits, &nullable));
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 65535u);
  EXPECT_EQ(digits, 0);
  EXPECT_EQ(nullable, SQL_NULLABLE);
  // The statement has three markers, so 4 is outside the valid range 1 to 3.
  EXPECT_EQ(SQLDescribeParam(stmt_, 4, &type, &size, &digits, &nullable), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "07009");

  // Every parameter bound as described, as characters: a number, an emptied text field
  // as some applications send it (no buffer, length 0) and bytes that are no text.
  char id[] = "7";
  const char data[] = {'\xff', '\0', '\x80'};
  // Three ways to give a length: up to the NUL for the id, zero for the empty text, and an exact
  // count for the bytes, which contain a NUL of their own.
  SQLLEN idLength = SQL_NTS, emptyLength = 0, dataLength = sizeof data;
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                                      id, 0, &idLength));
  // A null buffer with length 0 means an empty string; only SQL_NULL_DATA would mean NULL.
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                                      nullptr, 0, &emptyLength));
  ASSERT_STMT(stmt_, SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                                      const_cast<char*>(data), sizeof data, &dataLength));
  ASSERT_STMT(stmt_, SQLExecute(stmt_));

  SQLHSTMT select = NewStatement();
  ASSERT_STMT(select,
              Run(select, "SELECT id + 1, body IS NULL, length(body), hex(data) FROM notes"));
  // 7 + 1 is 8, the body is not NULL and has length 0, and all three bytes have arrived unchanged.
  EXPECT_EQ(Fetched(select, {1, 2, 3, 4}), std::vector<std::string>{"8|0|0|FF0080"});
}

// ODBC 3 renumbered the date, time and timestamp types, from 9, 10 and 11 to 91, 92 and 93. An
// application has to see the codes of the version it declared wherever a type is reported: in
// result columns, SQLColumns and SQLGetTypeInfo.
TEST_F(OdbcDriverTest, AnOdbc2ApplicationGetsItsOwnDateAndTimeCodes) {
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE moments (d DATE, t TIME, ts TIMESTAMP)"));
  struct Version {
    SQLULEN odbc;
    SQLSMALLINT date, time, timestamp;
  } versions[] = {{SQL_OV_ODBC2, SQL_DATE, SQL_TIME, SQL_TIMESTAMP},
                  {SQL_OV_ODBC3, SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP}};
  for (const Version& version : versions) {
    SCOPED_TRACE("ODBC version " + std::to_string(version.odbc));
    SQLHDBC dbc = Connect(kPassword, "", nullptr, Environment(version.odbc));
    ASSERT_NE(dbc, nullptr);
    SQLHSTMT stmt = NewStatement(dbc);
    ASSERT_STMT(stmt, Run(stmt, "SELECT d, t, ts FROM moments"));
    const SQLSMALLINT expected[] = {version.date, version.time, version.timestamp};
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
      SQLSMALLINT type = 0;
      ASSERT_STMT(stmt, SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &type, nullptr, nullptr,
                                       nullptr));
      EXPECT_EQ(type, expected[column - 1]);
    }
    SQLCloseCursor(stmt);

    ASSERT_STMT(stmt,
                SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"moments", SQL_NTS, nullptr, 0));
    // Column 5 is the data type, read as text, so an ODBC 2 application gets "9", "10" and "11" as
    // its three rows.
    EXPECT_EQ(Fetched(stmt, {5}),
              (std::vector<std::string>{std::to_string(version.date), std::to_string(version.time),
                                        std::to_string(version.timestamp)}));
    // Asked for by either version's code, a type is found and given in the application's.
    for (int asked : {SQL_DATE, SQL_TYPE_DATE}) {
      ASSERT_STMT(stmt, SQLGetTypeInfo(stmt, static_cast<SQLSMALLINT>(asked)));
      EXPECT_EQ(Fetched(stmt, {2}), std::vector<std::string>{std::to_string(version.date)});
    }
  }
}

TEST_F(OdbcDriverTest, StatementOptionsSetOnTheConnectionReachItsStatements) {
  // As ODBC 2 programs set them (SQLSetConnectOption): for the statements the connection
  // has and those it allocates later.
  SQLHDBC dbc = Connect(kPassword, "", nullptr, Environment(SQL_OV_ODBC2));
  ASSERT_NE(dbc, nullptr);
  // Allocated before the options are set and `after` following them, so that both ways an option
  // can reach a statement are covered.
  SQLHSTMT before = NewStatement(dbc);
  ASSERT_OK(SQL_HANDLE_DBC, dbc, SQLSetConnectOption(dbc, SQL_MAX_ROWS, 2));
  ASSERT_OK(SQL_HANDLE_DBC, dbc, SQLSetConnectOption(dbc, SQL_QUERY_TIMEOUT, 30));
  SQLHSTMT after = NewStatement(dbc);
  constexpr char kFive[] =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
      "SELECT i FROM n";
  for (SQLHSTMT stmt : {before, after}) {
    ASSERT_STMT(stmt, Run(stmt, kFive));
    // The query has five rows; SQL_MAX_ROWS cuts the result to the first two without an error.
    EXPECT_EQ(Fetched(stmt, {1}), (std::vector<std::string>{"1", "2"}));
    SQLULEN timeout = 0;
    ASSERT_STMT(stmt, SQLGetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr));
    EXPECT_EQ(timeout, 30u);
  }
  // Read back as the 32-bit numbers ODBC 2 gives them in, with nothing written beyond.
  SQLUINTEGER got[2] = {0, 0xdeadbeef};
  // The second element is a guard: a driver that wrote a 64-bit value here would overwrite the
  // 0xdeadbeef.
  ASSERT_OK(SQL_HANDLE_DBC, dbc, SQLGetConnectOption(dbc, SQL_MAX_ROWS, got));
  EXPECT_EQ(got[0], 2u);
  EXPECT_EQ(got[1], 0xdeadbeef);
  // got[0] still holds 2 from the call before, so the value checked must have been written by this
  // one.
  ASSERT_OK(SQL_HANDLE_DBC, dbc, SQLGetConnectOption(dbc, SQL_NOSCAN, got));
  EXPECT_EQ(got[0], SQLUINTEGER{SQL_NOSCAN_OFF});

  // A value a statement refuses is refused on the connection, and changes nothing.
  EXPECT_EQ(SQLSetConnectOption(dbc, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "S1C00");  // HYC00 in ODBC 2's words
  // The statement's own attribute shows that the refused option did not reach it.
  ASSERT_STMT(after, SQLGetStmtAttr(after, SQL_ATTR_USE_BOOKMARKS, got, 0, nullptr));
  EXPECT_EQ(got[0], SQLUINTEGER{SQL_UB_OFF});
  // 1234 is no option the driver knows, which is a different state from a known option with an
  // unsupported value.
  EXPECT_EQ(SQLSetConnectOption(dbc, 1234, 1), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "S1092");
}

TEST_F(OdbcDriverTest, UnsizedTextAndBytesReportTheDataSourcesLongSize) {
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE sizes (b BLOB, t TEXT, v VARCHAR(10))"));
  // `extra` goes into the connection string, and `unsized` is the size then expected for columns
  // declared without one: 65535 by default, or the LongColumnSize given.
  struct Case {
    std::string extra;
    SQLULEN unsized;
  } cases[] = {{"", 65535}, {"LongColumnSize=1000", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    SQLHDBC dbc = Connect(kPassword, c.extra);
    ASSERT_NE(dbc, nullptr);
    SQLHSTMT stmt = NewStatement(dbc);
    ASSERT_STMT(stmt, Run(stmt, "SELECT b, t, v FROM sizes"));
    // The VARCHAR(10) column keeps its declared size, whatever LongColumnSize says.
    const SQLULEN expected[] = {c.unsized, c.unsized, 10};
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
      SQLULEN size = 0;
      ASSERT_STMT(stmt, SQLDescribeCol(stmt, column, nullptr, 0, nullptr, nullptr, &size, nullptr,
                                       nullptr));
      EXPECT_EQ(size, expected[column - 1]) << "column " << column;
    }
  }
  std::string failure;
  // A value that is no number makes the connection fail, rather than falling back to the default.
  EXPECT_EQ(Connect(kPassword, "LongColumnSize=lots", &failure), nullptr);
  EXPECT_EQ(failure.substr(0, 5), "08001") << failure;
}

TEST_F(OdbcDriverTest, EachKindOfFailureHasItsSqlStateAndTheServersWords) {
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE TABLE u (id INTEGER PRIMARY KEY, code TEXT UNIQUE)"));
  // The row that the first two cases collide with. Inserting id 1 again breaks the primary key; a
  // NULL id is given a new number, so in the second case only the code 'a' clashes.
  ASSERT_STMT(stmt_, Run(stmt_, "INSERT INTO u VALUES (1, 'a')"));
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE INDEX u_code ON u (code)"));
  struct Case {
    std::string statement;
    const char* state;
    std::string message;  // after "[QOB] "
    SQLINTEGER native;    // the canonical code
  };
  // clang-format off
  const Case cases[] = {
      {"INSERT INTO u VALUES (1, 'b')", "23000", "UNIQUE constraint failed: u.id", 6},
      {"INSERT INTO u VALUES (NULL, 'a')", "23000", "UNIQUE constraint failed: u.code", 6},
      {"SELECT * FROM missing", "42S02", "no such table: missing", 5},
      {"DROP TABLE missing", "42S02", "no such table: missing", 5},
      {"CREATE TABLE u (a INT)", "42S01", "table u already exists", 6},
      {"ALTER TABLE u ADD COLUMN code TEXT", "42S21", "duplicate column name: code", 6},
      {"ALTER TABLE u DROP COLUMN absent", "42S22", "no such column: \"absent\"", 5},
      {"DROP INDEX missing", "42S12", "no such index: missing", 5},
      {"CREATE INDEX u_code ON u (code)", "42S11", "index u_code already exists", 6},
      {"SELEC 1", "42000", "near \"SELEC\": syntax error", 3},
      {"SELECT '\xff'", "22021", "Character not in repertoire: the statement is not UTF-8 text", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    // Each case must leave the statement usable, since the next one runs on the same handle.
    ASSERT_EQ(Run(stmt_, c.statement), SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = -1;
    // Requires SQL_SUCCESS exactly: with info would mean that the message had been cut, and the
    // comparison below needs all of it.
    ASSERT_EQ(
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, &native, message, sizeof message, nullptr),
        SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), c.state);
    EXPECT_EQ(reinterpret_cast<char*>(message), "[QOB] " + c.message);
    EXPECT_EQ(native, c.native);
  }

  std::string failure;
  EXPECT_EQ(Connect("wrong-password", "", &failure), nullptr);
  EXPECT_EQ(failure.substr(0, 5), "28000") << failure;
  // The user should read why the login was refused, not the wording of the transport underneath.
  EXPECT_EQ(failure.find("rpc error"), std::string::npos) << failure;
}

TEST_F(OdbcDriverTest, ConnectionTimeoutBoundsTheStatementsCalls) {
  SQLHDBC dbc = Connect(kPassword, "fetchSize=1");
  ASSERT_NE(dbc, nullptr);
  // Set on the connection after it is open, with no timeout on the statement, so the limit has to
  // reach the statement's calls from there.
  ASSERT_OK(SQL_HANDLE_DBC, dbc,
            SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, IntegerValue(1), 0));
  SQLHSTMT stmt = NewStatement(dbc);
  ASSERT_STMT(stmt, Run(stmt, kSlowEndlessQuery));
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
  }
  EXPECT_EQ(rc, SQL_ERROR);
  // HYT01 tells this apart from the HYT00 of the statement's own query timeout.
  EXPECT_EQ(Diagnostic(SQL_HANDLE_STMT, stmt), "HYT01 [QOB] Timeout expired");
  SQLINTEGER native = -1;
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE, &native, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(native, 4);  // DEADLINE_EXCEEDED
  ASSERT_STMT(stmt, SQLCloseCursor(stmt));
  // The timeout ends one call only; the session answers the next query.
  EXPECT_EQ(Count(stmt, "SELECT 7"), 7);
}

TEST_F(OdbcDriverTest, PrimaryKeysAndIndexesComeFromTheServersCatalog) {
  // The key names b before a, the reverse of the column order, to show that the key's own sequence
  // is reported.
  ASSERT_STMT(stmt_,
              Run(stmt_, "CREATE TABLE orders (a INTEGER, b TEXT, c TEXT, PRIMARY KEY (b, a))"));
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE UNIQUE INDEX orders_c ON orders (c)"));
  ASSERT_STMT(stmt_, Run(stmt_, "CREATE INDEX orders_cb ON orders (c, b)"));

  ASSERT_STMT(stmt_, SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"orders", SQL_NTS));
  SQLSMALLINT columns = 0;
  ASSERT_STMT(stmt_, SQLNumResultCols(stmt_, &columns));
  EXPECT_EQ(columns, 6);
  // Columns 3 to 6 are the table, the column, its position in the key and the key's name.
  EXPECT_EQ(Fetched(stmt_, {3, 4, 5, 6}),
            (std::vector<std::string>{"orders|b|1|PRIMARY", "orders|a|2|PRIMARY"}));

  ASSERT_STMT(stmt_, SQLStatistics(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"orders", SQL_NTS,
                                   SQL_INDEX_ALL, SQL_QUICK));
  ASSERT_STMT(stmt_, SQLNumResultCols(stmt_, &columns));
  EXPECT_EQ(columns, 13);
  // Columns 4, 6, 8 and 9 are the non-unique flag, the index name, the position in the index and
  // the column. There is one row per indexed column, with the unique indexes (flag 0) first.
  EXPECT_EQ(Fetched(stmt_, {4, 6, 8, 9}),
            (std::vector<std::string>{"0|PRIMARY|1|b", "0|PRIMARY|2|a", "0|orders_c|1|c",
                                      "1|orders_cb|1|c", "1|orders_cb|2|b"}));
  ASSERT_STMT(stmt_, SQLStatistics(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"orders", SQL_NTS,
                                   SQL_INDEX_UNIQUE, SQL_QUICK));
  // SQL_INDEX_UNIQUE leaves out orders_cb. PRIMARY appears twice because its key has two columns.
  EXPECT_EQ(Fetched(stmt_, {6}), (std::vector<std::string>{"PRIMARY", "PRIMARY", "orders_c"}));

  // A table that is not there has no keys; foreign keys and special columns are none.
  ASSERT_STMT(stmt_, SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"missing", SQL_NTS));
  // An unknown table gives an empty result and not an error, as catalog functions only search.
  EXPECT_EQ(Fetched(stmt_, {4}), std::vector<std::string>{});
  ASSERT_STMT(stmt_, SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"orders", SQL_NTS,
                                    nullptr, 0, nullptr, 0, nullptr, 0));
  ASSERT_STMT(stmt_, SQLNumResultCols(stmt_, &columns));
  // Even with no rows, the result must have the standard number of columns, since applications
  // bind them before they fetch.
  EXPECT_EQ(columns, 14);
  EXPECT_EQ(Fetched(stmt_, {3}), std::vector<std::string>{});
  ASSERT_STMT(stmt_,
              SQLSpecialColumns(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"orders",
                                SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE));
  ASSERT_STMT(stmt_, SQLNumResultCols(stmt_, &columns));
  EXPECT_EQ(columns, 8);
  EXPECT_EQ(Fetched(stmt_, {2}), std::vector<std::string>{});
}

}  // namespace
