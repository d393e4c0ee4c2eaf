/*
 * Provides a scripted database behind the real sql::DB interface. A FakeDatabase enters itself in
 * a table under a unique name, and Open passes that name through sql::DB to the driver, which
 * finds the object and makes a connection to it. The connection records each statement and answers
 * it from the scripted maps by its exact text. Connections keep a plain reference, so a
 * FakeDatabase must outlive the handles opened on it.
 */
#include "tests/shell/fake_database.h"

#include <memory>
#include <mutex>

namespace qob::testing {
namespace {

// The databases alive in this test binary, by the name their handles are opened with.
std::mutex databasesMutex;
// Callers hold databasesMutex while they use the map. The transparent comparison lets the driver
// look up a string_view without building a string.
std::map<std::string, FakeDatabase*, std::less<>>& Databases() {
  static std::map<std::string, FakeDatabase*, std::less<>> databases;
  return databases;
}

class FakeExecResult : public sql::driver::ExecResult {
 public:
  explicit FakeExecResult(ExecAnswer answer) : answer_(answer) {}
  sql::Result<int64_t> LastInsertId() override { return answer_.insertId; }
  sql::Result<int64_t> RowsAffected() override { return answer_.rowsAffected; }

 private:
  ExecAnswer answer_;
};

class FakeRows : public sql::driver::Rows {
 public:
  // Keeps its own copy of the table, so a result being read is unaffected if the script is changed
  // meanwhile.
  FakeRows(const Table& table, std::string endError)
      : table_(table), endError_(std::move(endError)) {}
  std::vector<std::string> Columns() override { return table_.columns; }
  std::string ColumnTypeDatabaseTypeName(int index) override {
    return table_.databaseTypeNames.at(index);
  }
  sql::Error Next(std::span<sql::Value> dest) override {
    // After the last row comes the normal end or, if the script sets endError, a failure, which
    // imitates a query that breaks off midway. The position stays put, so further calls return the
    // same.
    if (next_ == table_.rows.size()) {
      return endError_.empty() ? sql::EndOfRows : sql::Error(endError_);
    }
    const std::vector<sql::Value>& row = table_.rows[next_++];
    // Stops at the shorter of the two, leaving surplus destinations as they were.
    for (size_t i = 0; i < dest.size() && i < row.size(); ++i) dest[i] = row[i];
    return {};
  }
  sql::Error Close() override { return {}; }

 private:
  Table table_;
  std::string endError_;
  size_t next_ = 0;
};

}  // namespace

class FakeConn : public sql::driver::Conn {
 public:
  explicit FakeConn(FakeDatabase& database) : database_(database) {}

  sql::Result<std::unique_ptr<sql::driver::Stmt>> Prepare(const sql::Context&,
                                                          std::string_view) override {
    return sql::Error("prepare is not scripted");
  }
  sql::Error Close() override { return {}; }
  sql::Result<std::unique_ptr<sql::driver::Tx>> BeginTx(const sql::Context&,
                                                        const sql::TxOptions&) override {
    return sql::Error("transactions are not scripted");
  }

  sql::Result<std::unique_ptr<sql::driver::ExecResult>> Exec(const sql::Context&,
                                                             std::string_view query,
                                                             std::span<const sql::Arg>) override {
    // Recorded before the lookup, so a test can also see statements that had no answer.
    database_.received_.emplace_back(query);
    auto answer = database_.execs_.find(std::string(query));
    // Unscripted text is an error that quotes the statement, not an empty result, so a test
    // notices a query it did not expect. Arguments play no part in the match.
    if (answer == database_.execs_.end()) return NoAnswer(query);
    return std::unique_ptr<sql::driver::ExecResult>(new FakeExecResult(answer->second));
  }

  sql::Result<std::unique_ptr<sql::driver::Rows>> Query(const sql::Context&, std::string_view query,
                                                        std::span<const sql::Arg>) override {
    database_.received_.emplace_back(query);
    auto answer = database_.queries_.find(std::string(query));
    if (answer == database_.queries_.end()) return NoAnswer(query);
    return std::unique_ptr<sql::driver::Rows>(
        new FakeRows(answer->second.table, answer->second.endError));
  }

 private:
  static sql::Error NoAnswer(std::string_view query) {
    return sql::Error("no answer for " + std::string(query));
  }
  FakeDatabase& database_;
};

namespace {

class FakeDriver : public sql::driver::Driver {
 public:
  sql::Result<std::unique_ptr<sql::driver::Conn>> Open(std::string_view dsn) override {
    // The lock covers the lookup and not the later use of the connection.
    std::lock_guard lock(databasesMutex);
    auto database = Databases().find(dsn);
    if (database == Databases().end()) return sql::Error("no fake database " + std::string(dsn));
    return std::unique_ptr<sql::driver::Conn>(new FakeConn(*database->second));
  }
};

constexpr std::string_view kDriverName = "shell-test";

}  // namespace

FakeDatabase::FakeDatabase() {
  // A static local runs its initializer once, so the driver is registered a single time however
  // many databases a test binary creates.
  [[maybe_unused]] static const sql::Error registered =
      sql::Register(kDriverName, std::make_shared<FakeDriver>());
  std::lock_guard lock(databasesMutex);
  // The object's address keeps names distinct among living databases. A later object may reuse an
  // address, but the destructor has removed the old entry by then.
  name_ = "db" + std::to_string(reinterpret_cast<uintptr_t>(this));
  Databases()[name_] = this;
}

FakeDatabase::~FakeDatabase() {
  std::lock_guard lock(databasesMutex);
  Databases().erase(name_);
}

sql::DB FakeDatabase::Open() {
  sql::Result<sql::DB> db = sql::DB::Open(kDriverName, name_);
  return std::move(db).value();
}

}  // namespace qob::testing
