#pragma once
// One SQLite connection to one database file, as a session uses it.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace qobserver {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct ExecCounts {
  int64_t insertId = 0;      // rowid of the last row inserted by the statements, else 0
  int64_t affectedRows = 0;  // rows they inserted, updated or deleted
};

class Database {
 public:
  // Opens the file at `path` (making it when `create` is set) in WAL mode, with a busy
  // timeout so that concurrent writers wait for each other instead of failing. Gives the
  // database or the reason it cannot be opened.
  static absl::StatusOr<std::shared_ptr<Database>> Open(const std::string& path, bool create);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs every statement of `sql`, discarding any rows they give.
  absl::Status Execute(std::string_view sql, ExecCounts& counts);

  // Prepares `sql`, which must be one statement (a trailing semicolon and comments are
  // fine).
  absl::StatusOr<Statement> PrepareOne(std::string_view sql);

  // SQLite's message for the last failure on this connection, as the client sees it.
  absl::Status LastError() const;

  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // Makes the statement running on this connection, if any, fail soon; safe from any
  // thread.
  void Interrupt() { sqlite3_interrupt(db_); }

  sqlite3* Handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  sqlite3* db_;
};

}  // namespace qobserver
