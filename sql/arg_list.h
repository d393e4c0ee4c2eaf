#pragma once

#include <concepts>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "sql/value.h"

namespace qob::sql {

// The arguments of one call, as a value that owns them: {1, "two", nullptr}, a vector or a
// span of Arg. It may be kept, copied and passed on like any value.
//
// A braced list builds each Arg in place, moving what is passed as an rvalue. A vector
// passed as an rvalue (std::move(args)) is taken over without a copy; a vector or span
// passed as an lvalue is copied, so the caller may change or drop it afterwards.
class ArgList {
 public:
  ArgList() = default;

  template <class... Values>
  requires(sizeof...(Values) > 0 && (std::constructible_from<Arg, Values&&> && ...) &&
           !(sizeof...(Values) == 1 && (std::same_as<std::remove_cvref_t<Values>, ArgList> || ...)))
      ArgList(Values&&... values) {  // NOLINT: implicit, so that {1, "x"} is an ArgList
    args_.reserve(sizeof...(Values));
    (args_.emplace_back(std::forward<Values>(values)), ...);
  }
  ArgList(std::vector<Arg>&& args) noexcept : args_(std::move(args)) {}    // NOLINT
  ArgList(const std::vector<Arg>& args) : args_(args) {}                   // NOLINT
  ArgList(std::span<const Arg> args) : args_(args.begin(), args.end()) {}  // NOLINT

  std::span<const Arg> span() const noexcept { return args_; }

 private:
  std::vector<Arg> args_;
};

}  // namespace qob::sql
