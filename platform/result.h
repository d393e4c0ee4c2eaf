#pragma once
// Errors as values: every layer reports failure by returning an Error, never by throwing.
//
// Both types are must-use: dropping a returned Error or Result is a compiler warning. An
// Error that is deliberately ignored is spelled so, with the reason:
//   (void)stmt.Close();  // the query's error is the one to report
//
// Accessors of a temporary return values, not references into it, so that
//   const std::string& m = db.Exec(q).error().message();
// binds to a copy whose life is extended, never to freed memory.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/error_code.h"

namespace qob::platform {

// A cheap handle on an immutable message and its code. A default-constructed Error means
// "no error". Equality is identity: an Error equals itself and its copies, never another
// Error with the same text or code. That is what lets fixed errors serve as sentinels.
// Copies may be read from several threads at once.
class [[nodiscard]] Error {
 public:
  Error() noexcept = default;
  // An error that fits no class better: kUnknown.
  explicit Error(std::string message) : Error(ErrorCode::kUnknown, std::move(message)) {}
  Error(ErrorCode code, std::string message)
      : state_(std::make_shared<const State>(State{code, std::move(message)})) {}

  // True when this is an error.
  explicit operator bool() const noexcept { return state_ != nullptr; }

  // The message; empty for "no error". A reference while this Error lives, a copy when
  // it is a temporary.
  const std::string& message() const& noexcept {
    static const std::string kNone;
    return state_ ? state_->message : kNone;
  }
  std::string message() const&& { return message(); }

  // kOk for "no error"; takes no part in comparison.
  ErrorCode code() const noexcept { return state_ ? state_->code : ErrorCode::kOk; }

  friend bool operator==(const Error& a, const Error& b) noexcept { return a.state_ == b.state_; }
  friend std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.message(); }

 private:
  struct State {
    ErrorCode code;
    std::string message;
  };
  std::shared_ptr<const State> state_;
};

namespace detail {

// Reading the value of a failed Result is a bug in the calling program. It stops the
// program the same way in every build, saying which error was not checked, rather than
// handing out memory that holds no value.
[[noreturn]] inline void FailedResultAccess(const Error& error) noexcept {
  std::fprintf(stderr, "fatal: the value of a failed Result was used; its error: %s\n",
               error.message().c_str());
  std::fflush(stderr);
  std::abort();
}

// A Result made from "no error" is a failure all the same; it says so instead of
// passing for success without a value.
inline const Error& NoErrorGivenAsFailure() {
  static const Error error(ErrorCode::kInternal,
                           "a Result was made from an empty Error (no error) as its failure");
  return error;
}

}  // namespace detail

// A value or the Error that kept it from being made. Check ok() (or error()) first:
// value(), * and -> on a failed Result stop the program (see FailedResultAccess).
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}     // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {  // NOLINT: implicit by design
    if (!error_) error_ = detail::NoErrorGivenAsFailure();
  }

  bool ok() const noexcept { return value_.has_value(); }

  // Empty when ok().
  const Error& error() const& noexcept { return error_; }
  Error error() const&& noexcept { return error_; }

  T& value() & {
    Check();
    return *value_;
  }
  const T& value() const& {
    Check();
    return *value_;
  }
  // A temporary gives its value away: moved out, never a reference into the temporary.
  T value() && {
    Check();
    return std::move(*value_);
  }
  T value() const&& = delete;

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T operator*() && { return std::move(*this).value(); }
  T operator*() const&& = delete;

  // On a temporary (db.Query(q)->Next()) the pointer is good until the end of the full
  // expression only.
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  void Check() const {
    if (!value_) [[unlikely]]
      detail::FailedResultAccess(error_);
  }

  std::optional<T> value_;
  Error error_;
};

}  // namespace qob::platform
