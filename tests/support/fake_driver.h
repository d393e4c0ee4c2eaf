#pragma once
// The fake driver of the tests: an in-memory driver for the access layer that answers from
// a script. It counts what the layer asks of it, logs every call with the number of the
// connection it ran on, checks that no connection is used by two callers at once, fails on
// cue, and answers statements by their text. The access layer's tests, the shell's tests,
// the fuzz target of the shell's results and the shell run against scripted answers
// (qob_scripted) all use it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql.h"

namespace qob::testing {

struct Table {
  std::vector<std::string> columns = {"id", "name"};
  std::vector<std::string> types = {"INT64", "STRING"};  // database type names, one a column
  std::vector<std::vector<sql::Value>> rows;
};

struct ExecAnswer {
  int64_t insertId = 0;
  int64_t rowsAffected = 0;
};

// Errors to give, one per call, in order; no error once used up.
class ErrorScript {
 public:
  void Push(const sql::Error& err, int times = 1);
  sql::Error Next();

 private:
  std::mutex mu_;
  std::deque<sql::Error> errors_;
};

// Gives the rows of a query in place of the script (the fuzz target plays a driver's row
// set back from memory this way).
using RowsSource = std::function<sql::Result<std::unique_ptr<sql::driver::Rows>>(
    const sql::Context& ctx, std::string_view query)>;

struct FakeBackend {
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  std::atomic<int> execs{0};    // direct or prepared
  std::atomic<int> queries{0};  // direct or prepared
  std::atomic<int> prepares{0};
  std::atomic<int> stmtsClosed{0};
  std::atomic<int> rowsClosed{0};
  std::atomic<int> commits{0};
  std::atomic<int> rollbacks{0};
  std::atomic<int> overlaps{0};  // calls that found their connection busy
  // Sessions that exist: opened, and not yet through their Close; and the most at once.
  std::atomic<int> live{0};
  std::atomic<int> peakLive{0};
  // How long each Close takes.
  std::atomic<int> closeMillis{0};

  std::atomic<int> pings{0};

  ErrorScript connectErrors, execErrors, queryErrors, prepareErrors, beginErrors, commitErrors,
      closeErrors, pingErrors;
  // Whether connections opened from now on implement sql::driver::Pinger.
  std::atomic<bool> pinger{true};
  std::atomic<bool> directPaths{true};  // false: Exec and Query give ErrSkip
  std::atomic<int> numInput{-1};
  // A connection goes bad after this many statements (0: never): every later Exec on
  // it gives ErrBadConn.
  std::atomic<int> execsPerConn{0};

  // What a statement without an answer of its own gets. With `scriptedOnly`, the error
  // "no answer for <statement>". Otherwise an Exec gives the connection's number as its
  // insert id and the number of arguments as its rows affected, and a query gives these
  // result sets, in order; Next gives `failWith` after `failAfterRows` rows, when set.
  // Set before the statements run.
  bool scriptedOnly = false;
  std::vector<Table> results = {Table{}};
  std::optional<sql::Error> failWith;
  int failAfterRows = 0;
  RowsSource rowsSource;  // when set, every query's rows come from it

  std::optional<sql::TxOptions> lastTxOptions;

  // Answers to statements by their exact text. With `endError`, the rows end with that
  // error instead of their end.
  void AnswerQuery(std::string statement, Table table, std::string endError = "");
  void AnswerExec(std::string statement, ExecAnswer answer);
  // Exec or query, the statement fails with `err`.
  void AnswerError(std::string statement, sql::Error err);

  // Every statement that reached a connection directly, queries and execs alike, in order.
  std::vector<std::string> received();

  void Log(int conn, const std::string& what);
  std::vector<std::string> TakeLog();  // "c1 exec SELECT 1", ...
  // The arguments of the last statement run, direct or prepared.
  void KeepArgs(std::span<const sql::Arg> args);
  std::vector<sql::Arg> LastArgs();

  struct Answer {
    std::optional<ExecAnswer> exec;
    std::optional<Table> table;
    sql::Error endError;  // after the table's rows
    sql::Error error;     // instead of any result
  };
  // The answer to `statement`, which is recorded as received; nothing when it has none.
  std::optional<Answer> Receive(std::string_view statement);

 private:
  std::mutex logMu_;
  std::vector<std::string> log_;
  std::vector<sql::Arg> lastArgs_;
  std::vector<std::string> received_;
  std::map<std::string, Answer, std::less<>> answers_;
};

// A driver whose connections answer from `backend`.
std::shared_ptr<sql::driver::Driver> NewFakeDriver(std::shared_ptr<FakeBackend> backend);

// A new DB on a fresh driver name backed by `backend`.
sql::DB OpenDB(const std::shared_ptr<FakeBackend>& backend);

// A database that answers only what it was told to, for driving the shell: any other
// statement fails with "no answer for <statement>".
class FakeDatabase {
 public:
  FakeDatabase() : backend_(std::make_shared<FakeBackend>()) { backend_->scriptedOnly = true; }

  // A database handle whose connections answer from this script.
  sql::DB Open() { return OpenDB(backend_); }

  void AnswerQuery(std::string statement, Table table, std::string endError = "") {
    backend_->AnswerQuery(std::move(statement), std::move(table), std::move(endError));
  }
  void AnswerExec(std::string statement, ExecAnswer answer) {
    backend_->AnswerExec(std::move(statement), answer);
  }
  std::vector<std::string> received() { return backend_->received(); }

 private:
  std::shared_ptr<FakeBackend> backend_;
};

// The rows of a two-column table: (1, "a"), (2, "b"), ...
std::vector<std::vector<sql::Value>> Numbered(int n);

}  // namespace qob::testing
