#pragma once
// One SQLite connection to one database file, as a session uses it.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

  // Runs every statement of `sql`, discarding any rows they give. A watching check is
  // asked between two statements and while one runs, not before the first: the caller
  // looks at its call before it starts.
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

  // How many statements Execute keeps prepared, and the longest text it keeps.
  static constexpr size_t kCachedStatements = 32;
  static constexpr size_t kMaxCachedTextBytes = 4096;

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  // Statements Execute ran, prepared once and kept by their text, so that a client that
  // runs a statement again (BEGIN, COMMIT, an INSERT it repeats) skips parsing and
  // planning it. A statement is taken out while it runs, so no two uses share one, and
  // is reset before it is kept: it holds no bindings, no rows and no read transaction
  // between uses. SQLite prepares a kept statement again by itself when the schema has
  // changed since; the cache belongs to its connection, so a session that switched
  // databases never finds another database's statements.
  struct Cached {
    std::string text;
    Statement statement;
    uint64_t lastUse = 0;
  };
  Statement TakeCached(std::string_view sql);
  void Keep(std::string_view sql, Statement statement);

  static int Authorize(void* self, int action, const char* first, const char* second,
                       const char* database, const char* trigger);
  static int Progress(void* self);
  static int Busy(void* self, int attempts);

  sqlite3* db_;
  const StopCheck* check_ = nullptr;  // set by Watch, read on the thread that runs statements
  std::string refusal_;               // why the authorizer last denied a statement
  std::vector<Cached> cached_;        // at most kCachedStatements
  uint64_t uses_ = 0;
};

}  // namespace qob::server
