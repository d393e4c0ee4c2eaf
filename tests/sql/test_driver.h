#pragma once
// An in-memory driver for the access layer's tests. It counts what the layer asks of it,
// logs every call with the number of the connection it ran on, checks that no connection
// is used by two callers at once, and fails on cue.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sql/sql.h"

namespace qob::testing {

struct Table {
  std::vector<std::string> columns = {"id", "name"};
  std::vector<std::string> types = {"INT64", "STRING"};
  std::vector<std::vector<sql::Value>> rows;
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

struct Backend {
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

  ErrorScript connectErrors, execErrors, queryErrors, prepareErrors, beginErrors, commitErrors,
      closeErrors;
  std::atomic<bool> directPaths{true};  // false: Exec and Query give ErrSkip
  std::atomic<int> numInput{-1};
  // A connection goes bad after this many statements (0: never): every later Exec on
  // it gives ErrBadConn.
  std::atomic<int> execsPerConn{0};

  // What every query gives: its result sets, in order. Set before the queries run.
  std::vector<Table> results = {Table{}};
  // Next gives this error after `failAfterRows` rows, when set.
  std::optional<sql::Error> failWith;
  int failAfterRows = 0;

  std::optional<sql::TxOptions> lastTxOptions;

  void Log(int conn, const std::string& what);
  std::vector<std::string> TakeLog();  // "c1 exec SELECT 1", ...
  // The arguments of the last statement run, direct or prepared.
  void KeepArgs(std::span<const sql::Arg> args);
  std::vector<sql::Arg> LastArgs();

 private:
  std::mutex logMu_;
  std::vector<std::string> log_;
  std::vector<sql::Arg> lastArgs_;
};

// A new DB on a fresh driver name backed by `backend`.
sql::DB OpenDB(const std::shared_ptr<Backend>& backend);

// The rows of a two-column table: (1, "a"), (2, "b"), ...
std::vector<std::vector<sql::Value>> Numbered(int n);

}  // namespace qob::testing
