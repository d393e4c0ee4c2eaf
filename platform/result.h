#pragma once
// Errors as values: every layer reports failure by returning an Error, never by throwing.

#include <cassert>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace platform {

// A cheap handle on an immutable message. A default-constructed Error means "no error".
// Equality is identity: an Error equals itself and its copies, never another Error with
// the same text. That is what lets fixed errors serve as sentinels.
class Error {
 public:
  Error() noexcept = default;
  explicit Error(std::string message)
      : message_(std::make_shared<const std::string>(std::move(message))) {}

  // True when this is an error.
  explicit operator bool() const noexcept { return message_ != nullptr; }

  // The message; empty for "no error".
  const std::string& message() const noexcept {
    static const std::string kNone;
    return message_ ? *message_ : kNone;
  }

  friend bool operator==(const Error& a, const Error& b) noexcept {
    return a.message_ == b.message_;
  }
  friend std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.message(); }

 private:
  std::shared_ptr<const std::string> message_;
};

// A value or the Error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}                       // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) { assert(error_); }  // NOLINT

  bool ok() const noexcept { return !error_; }
  const Error& error() const noexcept { return error_; }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace platform
