/*
 * Implements a database driver in memory, with a backend object that scripts its behaviour and
 * records its use. OpenDB registers a driver under a new name; the driver's Open makes
 * connections, which make statements, transactions, rows and results. Everything made from one
 * connection shares a ConnCore, through which it reaches the backend and notices overlapping
 * calls. Most calls log first, then count, then consult an error script, so failed calls are
 * recorded too. Direct statements can be answered by their text, while prepared ones get the
 * generic results.
 */
#include "tests/support/fake_driver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qob::testing {

void ErrorScript::Push(const sql::Error& err, int times) {
  std::lock_guard lock(mu_);
  // Each copy serves one call: Push(err, 2) makes the next two calls fail and the third succeed. A
  // count of zero or less adds nothing.
  for (int i = 0; i < times; ++i) errors_.push_back(err);
}

sql::Error ErrorScript::Next() {
  std::lock_guard lock(mu_);
  if (errors_.empty()) return {};
  sql::Error err = errors_.front();
  errors_.pop_front();
  return err;
}

// The answer is stored under the exact statement text and replaces an earlier one for the same
// text. An empty `endError` leaves the rows to end normally.
void FakeBackend::AnswerQuery(std::string statement, Table table, std::string endError) {
  Answer answer;
  answer.table = std::move(table);
  if (!endError.empty()) answer.endError = sql::Error(std::move(endError));
  std::lock_guard lock(logMu_);
  answers_[std::move(statement)] = std::move(answer);
}

void FakeBackend::AnswerExec(std::string statement, ExecAnswer exec) {
  Answer answer;
  answer.exec = exec;
  std::lock_guard lock(logMu_);
  answers_[std::move(statement)] = std::move(answer);
}

void FakeBackend::AnswerError(std::string statement, sql::Error err) {
  Answer answer;
  answer.error = std::move(err);
  std::lock_guard lock(logMu_);
  answers_[std::move(statement)] = std::move(answer);
}

// Records the statement before looking it up, so those without an answer show in received() as
// well. The answer is returned as a copy, which lets the caller use it, and move its table away,
// without the lock.
std::optional<FakeBackend::Answer> FakeBackend::Receive(std::string_view statement) {
  std::lock_guard lock(logMu_);
  received_.emplace_back(statement);
  const auto answer = answers_.find(statement);
  if (answer == answers_.end()) return std::nullopt;
  return answer->second;
}

std::vector<std::string> FakeBackend::received() {
  std::lock_guard lock(logMu_);
  return received_;
}

void FakeBackend::Log(int conn, const std::string& what) {
  std::lock_guard lock(logMu_);
  log_.push_back("c" + std::to_string(conn) + " " + what);
}

std::vector<std::string> FakeBackend::TakeLog() {
  std::lock_guard lock(logMu_);
  // Empties the log while reading it, so each call gives just the entries since the one before;
  // received() by contrast keeps its list.
  return std::exchange(log_, {});
}

void FakeBackend::KeepArgs(std::span<const sql::Arg> args) {
  std::lock_guard lock(logMu_);
  lastArgs_.assign(args.begin(), args.end());
}

std::vector<sql::Arg> FakeBackend::LastArgs() {
  std::lock_guard lock(logMu_);
  return lastArgs_;
}

std::vector<std::vector<sql::Value>> Numbered(int n) {
  std::vector<std::vector<sql::Value>> rows;
  for (int i = 1; i <= n; ++i) {
    // The letters wrap after 26: row 1 is (1, "a"), row 26 is (26, "z") and row 27 is (27, "a").
    rows.push_back({int64_t{i}, std::string(1, static_cast<char>('a' + (i - 1) % 26))});
  }
  return rows;
}

namespace {

// What a connection and everything made from it share.
struct ConnCore {
  FakeBackend& backend;
  int id;
  std::atomic<bool> busy{false};
  // Set by FakeConn::Close and read by FakeResult, which may outlive the connection object because
  // it shares this core.
  std::atomic<bool> closed{false};
  int execs = 0;

  // A statement on a connection that has gone bad.
  sql::Error ExecError() {
    const int limit = backend.execsPerConn;
    // With a limit of 2, the third exec and all later ones fail. The count advances only while a
    // limit is set, and a connection past its limit takes nothing from execErrors.
    if (limit > 0 && ++execs > limit) return sql::ErrBadConn;
    return backend.execErrors.Next();
  }
};

// Marks the connection busy for the length of one call; a second caller is an overlap.
class Busy {
 public:
  explicit Busy(ConnCore& core) : core_(core) {
    // exchange gives the old value, so true means another call is still inside. The overlap is
    // counted, not prevented: nothing here waits.
    if (core_.busy.exchange(true)) ++core_.backend.overlaps;
  }
  ~Busy() { core_.busy = false; }

 private:
  ConnCore& core_;
};

// Like a result that reads its connection's state, it gives nothing once the connection is
// closed.
class FakeResult final : public sql::driver::ExecResult {
 public:
  FakeResult(std::shared_ptr<ConnCore> core, ExecAnswer answer)
      : core_(std::move(core)), answer_(answer) {}
  sql::Result<int64_t> LastInsertId() override { return Read(answer_.insertId); }
  sql::Result<int64_t> RowsAffected() override { return Read(answer_.rowsAffected); }

 private:
  sql::Result<int64_t> Read(int64_t number) const {
    if (core_->closed) return sql::Error("result read after its connection closed");
    return number;
  }

  std::shared_ptr<ConnCore> core_;
  ExecAnswer answer_;
};

// Serves its own copy of the result sets, so later changes to the backend don't reach rows already
// open. set_ and pos_ say where reading stands; served_ counts rows over all sets.
class FakeRows final : public sql::driver::Rows {
 public:
  FakeRows(std::shared_ptr<ConnCore> core, std::vector<Table> results,
           std::optional<sql::Error> failWith, int failAfterRows)
      : core_(std::move(core)),
        results_(std::move(results)),
        failWith_(std::move(failWith)),
        failAfterRows_(failAfterRows) {}

  std::vector<std::string> Columns() override { return results_[set_].columns; }

  sql::Error Next(std::span<sql::Value> dest) override {
    Busy busy(*core_);
    // Checked before the end of the set, so a failure after as many rows as the set holds takes
    // the place of EndOfRows. served_ no longer moves, so later calls fail the same way.
    if (failWith_ && served_ == failAfterRows_) return *failWith_;
    const auto& rows = results_[set_].rows;
    if (pos_ >= rows.size()) return sql::EndOfRows;
    const auto& row = rows[pos_++];
    // Copies as many values as both sides have; places in `dest` beyond a shorter row keep what
    // they held.
    for (size_t i = 0; i < dest.size() && i < row.size(); ++i) dest[i] = row[i];
    ++served_;
    return {};
  }

  sql::Error Close() override {
    Busy busy(*core_);
    ++core_->backend.rowsClosed;
    core_->backend.Log(core_->id, "rows.close");
    return {};
  }

  bool HasNextResultSet() override { return set_ + 1 < results_.size(); }
  sql::Error NextResultSet() override {
    if (!HasNextResultSet()) return sql::EndOfRows;
    ++set_;
    // served_ is not reset, so failAfterRows counts across sets: with two sets of two rows, a
    // value of 3 fails after the first row of the second set.
    pos_ = 0;
    return {};
  }

  std::string ColumnTypeDatabaseTypeName(int index) override {
    const auto& types = results_[set_].types;
    // A table may name fewer types than it has columns; the rest get an empty name, and so
    // ScanType::None.
    return static_cast<size_t>(index) < types.size() ? types[index] : "";
  }
  sql::ScanType ColumnTypeScanType(int index) override {
    const std::string name = ColumnTypeDatabaseTypeName(index);
    if (name == "INT64") return sql::ScanType::Int64;
    if (name == "STRING") return sql::ScanType::String;
    return sql::ScanType::None;
  }
  std::optional<int64_t> ColumnTypeLength(int index) override {
    if (ColumnTypeDatabaseTypeName(index) == "STRING") return 255;
    return std::nullopt;
  }
  std::optional<bool> ColumnTypeNullable(int index) override {
    // The first column is reported as not nullable, the others as unknown.
    if (index == 0) return false;
    return std::nullopt;
  }

 private:
  std::shared_ptr<ConnCore> core_;
  std::vector<Table> results_;
  std::optional<sql::Error> failWith_;
  int failAfterRows_;
  size_t set_ = 0;
  size_t pos_ = 0;
  int served_ = 0;
};

// Unscripted, a statement's result gives the number of its connection and of its arguments.
std::unique_ptr<sql::driver::ExecResult> GenericResult(const std::shared_ptr<ConnCore>& core,
                                                       std::span<const sql::Arg> args) {
  // On connection 2 with three arguments, LastInsertId gives 2 and RowsAffected 3, so a test can
  // tell from the result alone where a statement ran.
  return std::make_unique<FakeResult>(core,
                                      ExecAnswer{core->id, static_cast<int64_t>(args.size())});
}

std::unique_ptr<sql::driver::Rows> GenericRows(const std::shared_ptr<ConnCore>& core) {
  const FakeBackend& backend = core->backend;
  return std::make_unique<FakeRows>(core, backend.results, backend.failWith, backend.failAfterRows);
}

// A statement that runs what it was prepared with; its result counts the arguments.
class FakeStmt final : public sql::driver::Stmt {
 public:
  explicit FakeStmt(std::shared_ptr<ConnCore> core) : core_(std::move(core)) {}

  // Read from the backend at each call, so a change also affects statements already prepared.
  int NumInput() override { return core_->backend.numInput; }

  sql::Result<std::unique_ptr<sql::driver::ExecResult>> Exec(
      const sql::Context&, std::span<const sql::Arg> args) override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "stmt.exec");
    ++core_->backend.execs;
    if (sql::Error err = core_->ExecError()) return err;
    // Kept after the error check, so a failed exec leaves the arguments of the last successful one
    // in place.
    core_->backend.KeepArgs(args);
    return GenericResult(core_, args);
  }

  sql::Result<std::unique_ptr<sql::driver::Rows>> Query(const sql::Context&,
                                                        std::span<const sql::Arg>) override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "stmt.query");
    ++core_->backend.queries;
    if (sql::Error err = core_->backend.queryErrors.Next()) return err;
    return GenericRows(core_);
  }

  sql::Error Close() override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "stmt.close");
    ++core_->backend.stmtsClosed;
    return {};
  }

 private:
  std::shared_ptr<ConnCore> core_;
};

class FakeTx final : public sql::driver::Tx {
 public:
  explicit FakeTx(std::shared_ptr<ConnCore> core) : core_(std::move(core)) {}

  sql::Error Commit() override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "commit");
    ++core_->backend.commits;
    // The commit is counted even when a scripted error follows; Rollback has no script and always
    // succeeds.
    return core_->backend.commitErrors.Next();
  }
  sql::Error Rollback() override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "rollback");
    ++core_->backend.rollbacks;
    return {};
  }

 private:
  std::shared_ptr<ConnCore> core_;
};

// Not final, because PingingConn extends it. It holds no state beyond the shared core.
class FakeConn : public sql::driver::Conn {
 public:
  explicit FakeConn(std::shared_ptr<ConnCore> core) : core_(std::move(core)) {}

  sql::Result<std::unique_ptr<sql::driver::Stmt>> Prepare(const sql::Context&,
                                                          std::string_view query) override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "prepare " + std::string(query));
    ++core_->backend.prepares;
    if (sql::Error err = core_->backend.prepareErrors.Next()) return err;
    return std::unique_ptr<sql::driver::Stmt>(std::make_unique<FakeStmt>(core_));
  }

  sql::Error Close() override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "close");
    // Results become unreadable before the delay starts, but `live` drops only after it, so a
    // session that is slow to close still counts as existing. A scripted close error changes none
    // of this.
    core_->closed = true;
    ++core_->backend.closed;
    std::this_thread::sleep_for(std::chrono::milliseconds(core_->backend.closeMillis.load()));
    --core_->backend.live;
    return core_->backend.closeErrors.Next();
  }

  sql::Result<std::unique_ptr<sql::driver::Tx>> BeginTx(const sql::Context&,
                                                        const sql::TxOptions& options) override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "begin");
    core_->backend.lastTxOptions = options;
    if (sql::Error err = core_->backend.beginErrors.Next()) return err;
    return std::unique_ptr<sql::driver::Tx>(std::make_unique<FakeTx>(core_));
  }

  sql::Result<std::unique_ptr<sql::driver::ExecResult>> Exec(
      const sql::Context&, std::string_view query, std::span<const sql::Arg> args) override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "exec " + std::string(query));
    // Refused after logging but before counting, so a statement that falls back on Prepare is
    // counted once, by FakeStmt.
    if (!core_->backend.directPaths) return sql::ErrSkip;
    ++core_->backend.execs;
    if (sql::Error err = core_->ExecError()) return err;
    core_->backend.KeepArgs(args);
    // Reached only without a scripted error, so a statement that failed that way is missing from
    // received(). An answer that holds a table instead of an exec result becomes an error, which
    // exposes a test that scripted the wrong kind.
    if (std::optional<FakeBackend::Answer> answer = core_->backend.Receive(query)) {
      if (answer->error) return answer->error;
      if (!answer->exec)
        return sql::Error("a query's answer for the statement " + std::string(query));
      return std::unique_ptr<sql::driver::ExecResult>(
          std::make_unique<FakeResult>(core_, *answer->exec));
    }
    if (core_->backend.scriptedOnly) return NoAnswer(query);
    return GenericResult(core_, args);
  }

  sql::Result<std::unique_ptr<sql::driver::Rows>> Query(const sql::Context& ctx,
                                                        std::string_view query,
                                                        std::span<const sql::Arg>) override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "query " + std::string(query));
    if (!core_->backend.directPaths) return sql::ErrSkip;
    ++core_->backend.queries;
    if (sql::Error err = core_->backend.queryErrors.Next()) return err;
    // A rows source takes precedence over the answers, and the queries it serves are not recorded
    // in received().
    if (core_->backend.rowsSource) return core_->backend.rowsSource(ctx, query);
    if (std::optional<FakeBackend::Answer> answer = core_->backend.Receive(query)) {
      if (answer->error) return answer->error;
      if (!answer->table)
        return sql::Error("a statement's answer for the query " + std::string(query));
      std::optional<sql::Error> endError;
      if (answer->endError) endError = answer->endError;
      // Taken before the table is moved away. As the failure point it puts endError where the end
      // would be: with two rows, the third Next gives it.
      const int rows = static_cast<int>(answer->table->rows.size());
      return std::unique_ptr<sql::driver::Rows>(std::make_unique<FakeRows>(
          core_, std::vector<Table>{std::move(*answer->table)}, std::move(endError), rows));
    }
    if (core_->backend.scriptedOnly) return NoAnswer(query);
    return GenericRows(core_);
  }

 private:
  static sql::Error NoAnswer(std::string_view query) {
    return sql::Error("no answer for " + std::string(query));
  }

  std::shared_ptr<ConnCore> core_;
};

// A connection that checks its session when asked (FakeBackend::pinger).
class PingingConn final : public FakeConn, public sql::driver::Pinger {
 public:
  // Keeps its own pointer because the base's is private; the base is initialised first, from a
  // copy, so moving `core` afterwards is fine.
  explicit PingingConn(std::shared_ptr<ConnCore> core) : FakeConn(core), core_(std::move(core)) {}

  sql::Error Ping(const sql::Context&) override {
    Busy busy(*core_);
    core_->backend.Log(core_->id, "ping");
    ++core_->backend.pings;
    return core_->backend.pingErrors.Next();
  }

 private:
  std::shared_ptr<ConnCore> core_;
};

class FakeDriver final : public sql::driver::Driver {
 public:
  explicit FakeDriver(std::shared_ptr<FakeBackend> backend) : backend_(std::move(backend)) {}

  sql::Result<std::unique_ptr<sql::driver::Conn>> Open(std::string_view) override {
    // A failed connect returns before any counting, so it uses up no connection number and the
    // first successful one is c1.
    if (sql::Error err = backend_->connectErrors.Next()) return err;
    const int id = ++backend_->opened;
    const int live = ++backend_->live;
    // Raises the peak to `live` unless it is already as high. When another thread changes it
    // first, the failed exchange reloads `peak` and the comparison runs again, so a higher peak is
    // never overwritten by a lower one.
    for (int peak = backend_->peakLive;
         live > peak && !backend_->peakLive.compare_exchange_weak(peak, live);) {
    }
    backend_->Log(id, "open");
    std::shared_ptr<ConnCore> core(new ConnCore{*backend_, id});
    // Decided once for each connection; changing `pinger` later affects only those opened
    // afterwards.
    if (backend_->pinger)
      return std::unique_ptr<sql::driver::Conn>(std::make_unique<PingingConn>(std::move(core)));
    return std::unique_ptr<sql::driver::Conn>(std::make_unique<FakeConn>(std::move(core)));
  }

 private:
  std::shared_ptr<FakeBackend> backend_;
};

}  // namespace

std::shared_ptr<sql::driver::Driver> NewFakeDriver(std::shared_ptr<FakeBackend> backend) {
  return std::make_shared<FakeDriver>(std::move(backend));
}

sql::DB OpenDB(const std::shared_ptr<FakeBackend>& backend) {
  // Shared by all tests in the process, so each DB gets a driver name of its own ("test-1",
  // "test-2") and with it its own backend.
  static std::atomic<int> drivers{0};
  const std::string name = "test-" + std::to_string(++drivers);
  if (sql::Error err = sql::Register(name, NewFakeDriver(backend))) {
    std::fprintf(stderr, "fake driver %s not registered: %s\n", name.c_str(),
                 err.message().c_str());
    // There is no DB to return without a driver, so the whole run stops here.
    std::abort();
  }
  return sql::DB::Open(name, "fake dsn").value();
}

}  // namespace qob::testing
