#pragma once
// What travels between the access layer and a driver: column values, arguments, scan types.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "absl/time/time.h"

namespace qob::sql {

using Null = std::monostate;

// A byte string, as opposed to a text.
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// A byte string that holds JSON text.
struct RawJSON {
  std::string data;
  friend bool operator==(const RawJSON&, const RawJSON&) = default;
};

// A point in time together with the zone in which it is shown.
struct Time {
  absl::Time instant;
  absl::TimeZone zone = absl::UTCTimeZone();
  friend bool operator==(const Time& a, const Time& b) {
    return a.instant == b.instant && a.zone == b.zone;
  }
};

// One column of one row, as a driver delivers it.
using Value = std::variant<Null, int64_t, double, bool, Bytes, std::string, Time>;

// An absent byte string: NULL, but of the byte-string kind.
struct NullBytes {
  friend bool operator==(const NullBytes&, const NullBytes&) = default;
};

// One argument of a statement, in the basic kinds a driver receives.
using ArgValue = std::variant<Null, int64_t, uint64_t, double, bool, Bytes, NullBytes, RawJSON,
                              Time, std::string>;

// An argument as callers write it: db.Exec("INSERT INTO t VALUES (?, ?)", {42, "x"}).
// NULL is nullptr, std::nullopt, an empty optional or a null `const char*`. A pointer of
// any other type is no argument: it must not pass for the bool it converts to.
class Arg {
 public:
  Arg() = default;  // NULL
  Arg(std::nullptr_t) {}
  Arg(std::nullopt_t) {}
  template <std::signed_integral I>
  requires(!std::same_as<I, char>) Arg(I v) : value_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool> && !std::same_as<U, char>) Arg(U v)
      : value_(static_cast<uint64_t>(v)) {}
  template <std::same_as<bool> B>
  Arg(B v) : value_(v) {}
  Arg(double v) : value_(v) {}
  Arg(float v) : value_(static_cast<double>(v)) {}
  Arg(const char* v) {
    if (v != nullptr) value_ = std::string(v);
  }
  Arg(std::string_view v) : value_(std::string(v)) {}
  Arg(std::string v) : value_(std::move(v)) {}
  Arg(Bytes v) : value_(std::move(v)) {}
  Arg(NullBytes v) : value_(v) {}
  Arg(std::optional<Bytes> v) {
    if (v)
      value_ = std::move(*v);
    else
      value_ = NullBytes{};
  }
  Arg(RawJSON v) : value_(std::move(v)) {}
  Arg(Time v) : value_(v) {}
  Arg(absl::Time v) : value_(Time{v, absl::UTCTimeZone()}) {}
  template <class T>
  Arg(std::optional<T> v) {
    if (v) *this = Arg(std::move(*v));
  }

  const ArgValue& value() const { return value_; }
  friend bool operator==(const Arg&, const Arg&) = default;

 private:
  ArgValue value_;
};

// The holder a driver suggests for a column: advice to the caller, the value keeps its kind.
enum class ScanType {
  None,  // no suggestion
  RawBytes,
  String,
  Int8,
  Uint8,
  Int16,
  Uint16,
  Int32,
  Uint32,
  Int64,
  Uint64,
  Float32,
  Float64,
  Bool,
  NullTime,
};

}  // namespace qob::sql
