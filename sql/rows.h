#pragma once
// Reading the rows of a query.

#include <array>
#include <concepts>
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

namespace qob::sql {

namespace detail {
class RowsState;
struct ScanTargetAccess;
}  // namespace detail

// A view of a byte or text value of the current row; no value stands for NULL.
//
// It points into the row set's memory and is valid only until the next call of Next,
// NextResultSet or Close on the Rows it was scanned from (also the implicit Close at the
// end and on destruction); copy it into a std::string to keep it. Reading it later reads
// freed or reused memory: an address-sanitizer build of the library reports that as a
// use after free, since such a build gives every row's views memory of their own that
// it frees when the row ends. A plain std::string_view holder views the same way and
// refuses NULL. Row::Scan (QueryRow) refuses both: its rows close before it returns.
using RawBytes = std::optional<std::string_view>;

namespace detail {

// The kinds of holder Scan can store into, each plain or in a std::optional. The character
// types (char, wchar_t, char8_t, ...) are left out: whether they would hold a character or
// a number is anybody's guess. signed char and unsigned char hold numbers.
template <class... Kinds>
struct HolderKinds {
  using Pointer = std::variant<Value*, Kinds*..., std::optional<Kinds>*...>;
  template <class H>
  static constexpr bool kIncludes = std::same_as<H, Value> || (std::same_as<H, Kinds> || ...) ||
                                    (std::same_as<H, std::optional<Kinds>> || ...);
};
using ScanHolders = HolderKinds<bool, signed char, short, int, long, long long, unsigned char,
                                unsigned short, unsigned int, unsigned long, unsigned long long,
                                float, double, long double, std::string, std::string_view, Time>;

}  // namespace detail

// A type Scan can store a column into: bool, every integer and floating-point type but the
// character types, std::string, std::string_view and sql::Time, each also in a
// std::optional (which takes NULL), sql::RawBytes and sql::Value.
template <class H>
concept ScanHolder = detail::ScanHolders::kIncludes<H>;

// Where Scan stores one column: a pointer to a holder. Built implicitly from `&holder`, so
// that a program can collect targets at run time (std::vector<ScanTarget>).
class ScanTarget {
 public:
  template <class H>
  ScanTarget(H* holder) {  // NOLINT: implicit by design
    static_assert(ScanHolder<H>,
                  "sql: a Scan holder must be a non-const bool, number (not a character type), "
                  "std::string, std::string_view or sql::Time, plain or in a std::optional, "
                  "or sql::RawBytes or sql::Value");
    if constexpr (ScanHolder<H>) holder_ = holder;
  }

 private:
  friend struct detail::ScanTargetAccess;
  detail::ScanHolders::Pointer holder_;
};

struct ColumnType {
  std::string name;
  std::string databaseTypeName;  // empty when the driver does not say
  ScanType scanType = ScanType::None;
  std::optional<int64_t> length;  // nullopt: not reported
  std::optional<bool> nullable;   // nullopt: not reported
};

namespace detail {

// A list of holders for the variadic Scan; a lone std::span or vector of ScanTarget goes
// to the Scan that takes targets instead.
template <class... Holders>
concept HolderList = !(sizeof...(Holders) == 1 &&
                       (std::convertible_to<Holders&, std::span<const ScanTarget>> && ...));

}  // namespace detail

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

  // Stores the current row into the holders (see ScanHolder), one per column. Besides
  // each kind into its own holder:
  //   integer    -> any integer holder within its range, floating point, text
  //                 (decimal), bool (0 or 1 only)
  //   double     -> integer holders (whole numbers within range), float (within range),
  //                 text (shortest form)
  //   bool       -> text ("true", "false")
  //   text/bytes -> numbers (the whole text as a number within the holder's range), bool
  //                 ("true", "false" in any case, "1", "0"), each other
  //   time       -> text (full time text with zone)
  //   anything   -> RawBytes, std::string_view (a text or byte value is viewed in place,
  //                 others as text)
  //   NULL       -> nullopt in a std::optional or RawBytes; refused by a plain holder
  // A Value holder takes any value as it is. Nothing is narrowed silently: a number that
  // does not fit its holder is an error. Stores as much as it can and reports the first
  // column that failed: `sql: Scan error on column index 1, name "x": converting int64
  // 300 to int8: value out of range`.
  Error Scan(std::span<const ScanTarget> targets);
  template <class... Holders>
  requires detail::HolderList<Holders...> Error Scan(Holders&... holders) {
    const std::array<ScanTarget, sizeof...(Holders)> targets = {ScanTarget(&holders)...};
    return Scan(std::span<const ScanTarget>(targets));
  }

  // The error that ended the iteration early, if any: a driver's error, the context's, or
  // ErrTxDone when the transaction of these rows ended first. Reaching the end is none.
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

// The first row of a query, for QueryRow. The row set closes after the scan, so views
// (RawBytes, std::string_view) are refused.
class Row {
 public:
  // ErrNoRows when the query gave no row; the query's error when it failed.
  template <class... Holders>
  requires detail::HolderList<Holders...> Error Scan(Holders&... holders) {
    const std::array<ScanTarget, sizeof...(Holders)> targets = {ScanTarget(&holders)...};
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

}  // namespace qob::sql
