#pragma once
// What a database driver implements to plug into the access layer.
//
// The access layer hands a connection, and whatever was made from it (statements, row
// sets, transactions), to one caller at a time, so implementations need no locking of
// their own for that. Objects made from a connection never outlive it: the access layer
// closes and destroys them first. A call that succeeds gives an object: a null one
// reaches the caller as an error ("sql: driver gave no ...").

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sql/context.h"
#include "sql/error.h"
#include "sql/tx_options.h"
#include "sql/value.h"

namespace qob::sql::driver {

// The outcome of a statement that returns no rows.
class ExecResult {
 public:
  virtual ~ExecResult() = default;
  virtual Result<int64_t> LastInsertId() = 0;
  virtual Result<int64_t> RowsAffected() = 0;
};

// The rows of one query. The access layer asks Columns once per result set, then calls
// Next with a dest as long as the columns until Next gives an error.
class Rows {
 public:
  virtual ~Rows() = default;

  virtual std::vector<std::string> Columns() = 0;

  // Fills `dest` (as long as Columns(), or shorter) with the next row, or gives
  // EndOfRows when there is none.
  virtual Error Next(std::span<Value> dest) = 0;

  virtual Error Close() = 0;

  // Optional: further result sets. After Next gave EndOfRows the access layer asks
  // HasNextResultSet and closes the rows when it gives false.
  virtual bool HasNextResultSet() { return false; }
  virtual Error NextResultSet() { return EndOfRows; }

  // Optional: column metadata, by position. An empty name, ScanType::None and nullopt
  // mean "not reported".
  virtual std::string ColumnTypeDatabaseTypeName(int /*index*/) { return {}; }
  virtual ScanType ColumnTypeScanType(int /*index*/) { return ScanType::None; }
  virtual std::optional<int64_t> ColumnTypeLength(int /*index*/) { return std::nullopt; }
  virtual std::optional<bool> ColumnTypeNullable(int /*index*/) { return std::nullopt; }
};

// A statement prepared on one connection.
//
// Every call that may talk to the database takes the caller's context: a driver that
// honours it ends the call when the context is cancelled or its deadline passes, and
// gives ErrCanceled or ErrDeadlineExceeded then; one that ignores it still works. A row
// set may keep using the context of the call that made it until it closes.
class Stmt {
 public:
  virtual ~Stmt() = default;
  virtual Error Close() = 0;
  // The number of placeholders, or -1 when the driver does not know.
  virtual int NumInput() = 0;
  virtual Result<std::unique_ptr<ExecResult>> Exec(const Context& ctx,
                                                   std::span<const Arg> args) = 0;
  virtual Result<std::unique_ptr<Rows>> Query(const Context& ctx, std::span<const Arg> args) = 0;
};

class Tx {
 public:
  virtual ~Tx() = default;
  virtual Error Commit() = 0;
  virtual Error Rollback() = 0;
};

// One session with the database. Its calls take the caller's context as Stmt's do.
class Conn {
 public:
  virtual ~Conn() = default;
  virtual Result<std::unique_ptr<Stmt>> Prepare(const Context& ctx, std::string_view query) = 0;
  virtual Error Close() = 0;
  virtual Result<std::unique_ptr<Tx>> BeginTx(const Context& ctx, const TxOptions& options) = 0;

  // Optional direct paths. ErrSkip (the default) makes the access layer prepare the
  // statement and run the prepared statement instead.
  virtual Result<std::unique_ptr<ExecResult>> Exec(const Context& /*ctx*/,
                                                   std::string_view /*query*/,
                                                   std::span<const Arg> /*args*/) {
    return ErrSkip;
  }
  virtual Result<std::unique_ptr<Rows>> Query(const Context& /*ctx*/, std::string_view /*query*/,
                                              std::span<const Arg> /*args*/) {
    return ErrSkip;
  }
};

// What a connection may also implement: a check that its session is still usable, cheaper
// than a statement. Without it DB::Ping takes opening (or reusing) a connection as the
// check. ErrBadConn says the connection is gone; the access layer then discards it.
class Pinger {
 public:
  virtual ~Pinger() = default;
  virtual Error Ping(const Context& ctx) = 0;
};

class Driver;

// Makes connections for one data source; made once per sql::DB::Open.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual Result<std::unique_ptr<Conn>> Connect(const Context& ctx) = 0;
  virtual sql::driver::Driver& Driver() = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual Result<std::unique_ptr<Conn>> Open(std::string_view dsn) = 0;
  // The default connector parses nothing and calls Open for every connection.
  virtual Result<std::unique_ptr<Connector>> OpenConnector(std::string_view dsn);
};

}  // namespace qob::sql::driver
