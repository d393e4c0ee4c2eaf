#include "server/database.h"

#include <algorithm>
#include <optional>

#include "server/authorizer.h"

namespace qob::server {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// How many virtual machine steps a statement takes between two looks at its StopCheck:
// often enough to stop within a millisecond or so, rarely enough to cost nothing.
constexpr int kStepsBetweenChecks = 10000;

// Advances `sql` past whitespace, semicolons and comments; gives whether anything else
// is left.
bool HasAnotherStatement(sqlite3* db, const char* tail) {
  sqlite3_stmt* next = nullptr;
  int rc = sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
  sqlite3_finalize(next);
  return rc != SQLITE_OK || next != nullptr;
}

// SQLite reads a statement only up to a NUL byte and would drop the rest unseen, so
// "SELECT 1<NUL>; DROP TABLE t" would pass for "SELECT 1".
bool HasNul(std::string_view sql) { return sql.find('\0') != std::string_view::npos; }

// What kind of failure SQLite's result code is, so that a client can tell a duplicate key
// from a busy database or a full disk without reading the message.
absl::Status SqliteStatus(int code, const std::string& message) {
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return absl::AlreadyExistsError(message);
    default:
      break;
  }
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
      return absl::FailedPreconditionError(message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return absl::AbortedError(message);  // another session holds the lock: try again
    case SQLITE_FULL:
    case SQLITE_TOOBIG:
    case SQLITE_NOMEM:
      return absl::ResourceExhaustedError(message);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return absl::DataLossError(message);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_INTERNAL:
      return absl::InternalError(message);
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return absl::PermissionDeniedError(message);
    case SQLITE_RANGE:
      return absl::OutOfRangeError(message);
    default:
      break;
  }
  // SQLite has one code for every error in a statement's text; only its message tells a
  // missing table or column, or one that exists already, apart from a syntax error.
  const std::string_view text = message;
  for (std::string_view missing : {"no such table: ", "no such column: ", "no such index: "}) {
    if (text.starts_with(missing)) return absl::NotFoundError(message);
  }
  if (text.ends_with(" already exists") || text.starts_with("duplicate column name: ")) {
    return absl::AlreadyExistsError(message);
  }
  return absl::InvalidArgumentError(message);
}

// Whether nothing but whitespace and semicolons is left: the text was one statement.
bool OnlySeparators(const char* from, const char* end) {
  for (; from < end; ++from)
    if (*from != ';' && *from != ' ' && *from != '\t' && *from != '\n' && *from != '\r')
      return false;
  return true;
}

absl::Status NulRefused() { return absl::InvalidArgumentError("statement contains a NUL byte"); }

}  // namespace

absl::StatusOr<std::shared_ptr<Database>> Database::Open(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  // No per-call mutex inside SQLite: a session uses its connection under its own lock,
  // one call at a time, and the library's lock would be taken again on every value read.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string reason = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return absl::InternalError(reason);
  }
  std::shared_ptr<Database> database(new Database(db));
  sqlite3_busy_handler(db, Busy, database.get());
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // The WAL file stays when the last connection closes (its frames checkpointed first),
  // at the size it reached, as it does while any connection is open: the next session's
  // commits overwrite it instead of growing it anew, and a commit that grows it waits
  // for the sync of the file's size as well (527 against 288 µs a commit here).
  int persistWal = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistWal);
  // Registering a tokenizer takes a pointer from SQL, which a client could aim anywhere
  // in the server's memory; reading one back would show where the library is loaded.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_set_authorizer(db, Authorize, database.get());
  sqlite3_progress_handler(db, kStepsBetweenChecks, Progress, database.get());
  ExecCounts ignored;
  if (absl::Status walMode = database->Execute("PRAGMA journal_mode=WAL", ignored); !walMode.ok())
    return absl::InternalError(walMode.message());
  return database;
}

Database::~Database() {
  cached_.clear();  // finalized while the connection is still open
  sqlite3_close_v2(db_);
}

Statement Database::TakeCached(std::string_view sql) {
  for (Cached& entry : cached_) {
    if (entry.text != sql) continue;
    Statement statement = std::move(entry.statement);
    entry = std::move(cached_.back());
    cached_.pop_back();
    return statement;
  }
  return nullptr;
}

void Database::Keep(std::string_view sql, Statement statement) {
  sqlite3_reset(statement.get());
  sqlite3_clear_bindings(statement.get());
  if (sql.size() > kMaxCachedTextBytes) return;
  if (cached_.size() >= kCachedStatements) {
    auto oldest =
        std::min_element(cached_.begin(), cached_.end(),
                         [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
    cached_.erase(oldest);
  }
  cached_.push_back(Cached{std::string(sql), std::move(statement), ++uses_});
}

int Database::Authorize(void* self, int action, const char* first, const char* second, const char*,
                        const char*) {
  std::optional<std::string> refusal = WhyRefused(action, first, second);
  if (!refusal) return SQLITE_OK;
  static_cast<Database*>(self)->refusal_ = *std::move(refusal);
  return SQLITE_DENY;
}

int Database::Busy(void* self, int attempts) {
  // As sqlite3_busy_timeout waits, but a call that stopped (cancelled, past its deadline,
  // its session closing) gives up at once: waited out, it would still run, after its
  // caller had moved on.
  constexpr int kStepMs = 5;
  const StopCheck* check = static_cast<Database*>(self)->check_;
  if (check != nullptr && !check->Stopped().ok()) return 0;
  if (attempts * kStepMs >= kBusyTimeoutMs) return 0;
  sqlite3_sleep(attempts < 5 ? 1 : kStepMs);
  return 1;
}

int Database::Progress(void* self) {
  const StopCheck* check = static_cast<Database*>(self)->check_;
  return check != nullptr && !check->Stopped().ok() ? 1 : 0;
}

absl::Status Database::LastError() const {
  const int code = sqlite3_extended_errcode(db_);
  if (code == SQLITE_AUTH) return absl::PermissionDeniedError(refusal_);
  if ((code == SQLITE_INTERRUPT || (code & 0xff) == SQLITE_BUSY) && check_ != nullptr)
    if (absl::Status stopped = check_->Stopped(); !stopped.ok()) return stopped;
  return SqliteStatus(code, sqlite3_errmsg(db_));
}

absl::Status Database::Execute(std::string_view sql, ExecCounts& counts) {
  counts = {};
  if (HasNul(sql)) return NulRefused();
  // Reset so that a statement that inserts nothing answers 0, not an older row's id.
  sqlite3_set_last_insert_rowid(db_, 0);
  const char* next = sql.data();
  const char* end = sql.data() + sql.size();
  Statement statement = TakeCached(sql);
  bool whole = statement != nullptr;  // the statement is all of `sql`, so it may be kept
  if (whole) next = end;
  for (bool first = true; whole || next < end; first = false) {
    // A statement of several stops between two as well as inside one. Before the first
    // the caller has just looked, admitting the call; a look at a call's cancellation
    // plucks its completion queue, a futex wait that times out at once (a tenth of
    // qob-server's CPU for a single-row INSERT).
    if (!first && check_ != nullptr)
      if (absl::Status stopped = check_->Stopped(); !stopped.ok()) return stopped;
    if (!whole) {
      sqlite3_stmt* raw = nullptr;
      // Only a text that is a single statement is kept, prepared for long use.
      unsigned flags = first ? SQLITE_PREPARE_PERSISTENT : 0;
      if (sqlite3_prepare_v3(db_, next, static_cast<int>(end - next), flags, &raw, &next) !=
          SQLITE_OK)
        return LastError();
      if (raw == nullptr) break;  // only whitespace or comments were left
      statement.reset(raw);
      whole = first && OnlySeparators(next, end);
    }
    int64_t changesBefore = sqlite3_total_changes64(db_);
    absl::Status ran = RunToEnd(statement.get());
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so a
    // statement that changed nothing (CREATE TABLE, SELECT) must not report it again.
    if (ran.ok() && sqlite3_total_changes64(db_) != changesBefore)
      counts.affectedRows += sqlite3_changes64(db_);
    if (whole) Keep(sql, std::move(statement));
    statement.reset();
    if (!ran.ok()) return ran;
    if (whole) break;
  }
  counts.insertId = sqlite3_last_insert_rowid(db_);
  return absl::OkStatus();
}

absl::Status Database::RunToEnd(sqlite3_stmt* statement) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? absl::OkStatus() : LastError();
}

absl::StatusOr<Statement> Database::PrepareOne(std::string_view sql) {
  if (HasNul(sql)) return NulRefused();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
    return LastError();
  Statement statement(raw);
  if (statement == nullptr) return absl::InvalidArgumentError("empty statement");
  std::string rest(tail, sql.data() + sql.size());
  if (HasAnotherStatement(db_, rest.c_str()))
    return absl::InvalidArgumentError("a query must be a single statement");
  return statement;
}

}  // namespace qob::server
