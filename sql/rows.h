#pragma once
// Reading the rows of a query.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sql/error.h"
#include "sql/value.h"

namespace sql {

namespace detail {
class RowsState;
}

// A view of a byte or text value in driver memory, valid until the next Next() or
// Close(). No value stands for NULL.
using RawBytes = std::optional<std::string_view>;

// Where Scan stores one column. Nullable holders take NULL; plain ones refuse it.
using ScanTarget =
    std::variant<std::optional<bool>*, std::optional<int64_t>*, std::optional<double>*,
                 std::optional<std::string>*, std::optional<Time>*, RawBytes*, bool*, int64_t*,
                 double*, std::string*, Time*, Value*>;

struct ColumnType {
  std::string name;
  std::string databaseTypeName;  // empty when the driver does not say
  ScanType scanType = ScanType::None;
  std::optional<int64_t> length;  // nullopt: not reported
  std::optional<bool> nullable;   // nullopt: not reported
};

// The rows of one query. Holds its connection until closed; closes on destruction and
// when Next reaches the end of the last result set. Serves one thread at a time.
//
//   auto rows = db.Query("SELECT id, name FROM t");
//   std::optional<int64_t> id; std::optional<std::string> name;
//   while (rows->Next()) rows->Scan(id, name);
//   if (rows->Err()) ...
class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // ErrRowsClosed once closed.
  Result<std::vector<std::string>> Columns() const;
  Result<std::vector<ColumnType>> ColumnTypes() const;

  // Advances to the next row; false at the end, on an error (see Err), when the query's
  // context is done or once closed. At the end of the last result set the rows close
  // themselves; at the end of an earlier one they wait for NextResultSet.
  bool Next();

  // Moves to the next result set, if the driver has one; Next() then reads its rows.
  // False, and closed, when there is none.
  bool NextResultSet();

  // Stores the current row into the targets, one per column. Besides each kind into its
  // own holder:
  //   integer   -> double, text (decimal), bool (0 or 1 only)
  //   double    -> int64 (whole numbers within range), text (shortest form)
  //   bool      -> text ("true", "false")
  //   text/bytes -> int64, double (the whole text as a number), bool ("true", "false" in
  //                any case, "1", "0"), each other
  //   time      -> text (full time text with zone)
  //   anything  -> RawBytes (a text or byte value is viewed in place, others as text)
  //   NULL      -> nullopt in a nullable holder; refused by a plain one
  // A Value holder takes any value as it is. Stores as much as it can and reports the
  // first column that failed: `sql: Scan error on column index 1, name "x": converting
  // NULL to int64 is unsupported`.
  Error Scan(std::span<const ScanTarget> targets);
  template <class... Holders>
  Error Scan(Holders&... holders) {
    const ScanTarget targets[] = {ScanTarget(&holders)...};
    return Scan(std::span<const ScanTarget>(targets));
  }

  // The error that ended the iteration early, if any (reaching the end is not one).
  Error Err() const;

  // Closes the driver's rows and releases the connection. Gives the driver's closing
  // error the first time, nothing afterwards.
  Error Close();

 private:
  friend class DB;
  friend class Tx;
  friend class Stmt;
  explicit Rows(std::unique_ptr<detail::RowsState> state);
  std::unique_ptr<detail::RowsState> state_;
};

// The first row of a query, for QueryRow. The row set closes after the scan, so RawBytes
// holders are refused.
class Row {
 public:
  // ErrNoRows when the query gave no row; the query's error when it failed.
  template <class... Holders>
  Error Scan(Holders&... holders) {
    const ScanTarget targets[] = {ScanTarget(&holders)...};
    return Scan(std::span<const ScanTarget>(targets));
  }
  Error Scan(std::span<const ScanTarget> targets);
  Error Err() const;

 private:
  friend class DB;
  friend class Tx;
  friend class Stmt;
  explicit Row(Result<Rows> rows) : rows_(std::move(rows)) {}
  Result<Rows> rows_;
};

}  // namespace sql
