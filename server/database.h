#pragma once
// One SQLite connection to one database file, as a session uses it.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace qob::server {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Asked now and then, while a statement runs, whether it should stop: OK to go on,
// otherwise the reason, which the statement then fails with.
class StopCheck {
 public:
  virtual absl::Status Stopped() const = 0;

 protected:
  ~StopCheck() = default;
};

// The largest string or blob a statement may make or store. Nothing a client sends is
// larger, and a larger value could never reach a client in a response; without a bound a
// statement such as SELECT zeroblob(1e9) would make the server allocate gigabytes.
inline constexpr int kMaxValueBytes = 16 * 1024 * 1024;

struct ExecCounts {
  int64_t insertId = 0;      // rowid of the last row inserted by the statements, else 0
  int64_t affectedRows = 0;  // rows they inserted, updated or deleted
};

// One SQLite connection. It is not thread-safe: its owner (a session) lets one thread
// at a time use it, statements finalized included.
class Database {
 public:
  // Opens the file at `path` (making it when `create` is set) in WAL mode, with a busy
  // timeout so that concurrent writers wait for each other instead of failing, and with
  // what clients may do bounded (see authorizer.h and kMaxValueBytes). Gives the database
  // or the reason it cannot be opened.
  static absl::StatusOr<std::shared_ptr<Database>> Open(const std::string& path, bool create);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs every statement of `sql`, discarding any rows they give.
  absl::Status Execute(std::string_view sql, ExecCounts& counts);

  // Steps the prepared `statement` to its end, discarding any rows it gives.
  absl::Status RunToEnd(sqlite3_stmt* statement);

  // Prepares `sql`, which must be one statement (a trailing semicolon and comments are
  // fine).
  absl::StatusOr<Statement> PrepareOne(std::string_view sql);

  // The last failure on this connection as the client sees it: SQLite's message, the
  // reason a statement was refused, or the reason the watching check stopped it.
  absl::Status LastError() const;

  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // While it lives, statements on the connection stop as soon as `check` says so.
  class Watch {
   public:
    Watch(Database& database, const StopCheck& check) : database_(database) {
      database_.check_ = &check;
    }
    ~Watch() { database_.check_ = nullptr; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    Database& database_;
  };

  sqlite3* Handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  static int Authorize(void* self, int action, const char* first, const char* second,
                       const char* database, const char* trigger);
  static int Progress(void* self);
  static int Busy(void* self, int attempts);

  sqlite3* db_;
  const StopCheck* check_ = nullptr;  // set by Watch, read on the thread that runs statements
  std::string refusal_;               // why the authorizer last denied a statement
};

}  // namespace qob::server
